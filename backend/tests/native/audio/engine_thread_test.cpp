// The engine threads as the kernel sees them: by their name, in this process's tasks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "audio/recorder/recording.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

// Counts the threads of this process whose kernel name matches `name` exactly, one entry per
// thread under /proc/self/task. A thread that ends between the listing and the read gives no line
// and is not counted. Callers pass names already cut to the kernel's 15-byte limit.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// Five starts in a row must each leave exactly one engine thread, so every start replaces the
// running capture. Then four starts race from other threads and must still leave one.
TEST(EngineThread, OneNamedThreadPerCaptureAndNoneAfterTheStop) {
  CommandHarness h;
  const std::string start = R"({"deviceId":"","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})";
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(h.call("start_capture", start).ok());
    EXPECT_EQ(threads_named("morlinex-audio"), 1) << "a new capture stops and joins the old one first";
  }
  std::vector<std::future<Reply>> concurrent;
  for (int k = 0; k < 4; ++k) {
    // Each task calls the same harness with `h` and `start` captured by reference; the `get` calls
    // below wait for every reply before the counts are read.
    concurrent.push_back(std::async(std::launch::async, [&] { return h.call("start_capture", start); }));
  }
  for (auto& c : concurrent) EXPECT_TRUE(c.get().ok());
  EXPECT_EQ(threads_named("morlinex-audio"), 1) << "the starts replaced each other";
  // The thread count is read right after the reply, so stop_capture must have joined the engine
  // thread before it answers.
  ASSERT_EQ(h.call("stop_capture").text, "null");
  EXPECT_EQ(threads_named("morlinex-audio"), 0) << "joined before stop_capture answered";
}

// Linux keeps 15 bytes of a name: "morlinex-playback" and "morlinex-monitor" are cut.
TEST(WorkerThreads, PlaybackAndMonitorThreadsAreNamedAndJoinedByTheirStops) {
  CommandHarness h;
  {
    std::scoped_lock lock(h.state().recording.lock);
    h.state().recording.recording = audio::recorder::Recording{std::vector<float>(48000 * 20, 0.1f), 48000, 1};
  }
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(h.call("play_recording", R"({"outputId":""})").text, "null");
    EXPECT_EQ(threads_named("morlinex-playba"), 1) << "a new playback joins the old one";
    ASSERT_EQ(h.call("start_monitor", R"({"outputId":"","delayMs":0,"volume":0})").text, "null");
    EXPECT_EQ(threads_named("morlinex-monito"), 1);
  }
  ASSERT_EQ(h.call("stop_playback").text, "null");
  EXPECT_EQ(threads_named("morlinex-playba"), 0);
  ASSERT_EQ(h.call("stop_monitor").text, "null");
  EXPECT_EQ(threads_named("morlinex-monito"), 0);
}

}  // namespace
}  // namespace morlinex::testing
