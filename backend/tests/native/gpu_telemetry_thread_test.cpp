// The sampler thread carries its name, as system tools show it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/harness.h"

namespace morlinex::testing {
namespace {

int threads_named(std::string_view name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// The thread names itself once it runs, which may be after the start has answered.
int threads_named_after_first_sample(RecordingChannel& channel, std::string_view name) {
  channel.wait_for(1, std::chrono::seconds(10));
  return threads_named(name);
}

TEST(TelemetryThread, IsNamedGpuTelemetryAndGoneAfterStop) {
  CommandHarness h;
  ASSERT_TRUE(h.call("gpu_start_telemetry", R"({"onSample": "__CHANNEL__:1", "options": {}})").ok());
  EXPECT_EQ(threads_named_after_first_sample(*h.channel(1), "gpu-telemetry"), 1);
  ASSERT_TRUE(h.call("gpu_start_telemetry", R"({"onSample": "__CHANNEL__:2", "options": {}})").ok());
  EXPECT_LE(threads_named("gpu-telemetry"), 1) << "two samplers at once";
  EXPECT_EQ(threads_named_after_first_sample(*h.channel(2), "gpu-telemetry"), 1);
  ASSERT_TRUE(h.call("gpu_stop_telemetry").ok());
  EXPECT_EQ(threads_named("gpu-telemetry"), 0);
}

}  // namespace
}  // namespace morlinex::testing
