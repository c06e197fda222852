// The gpu-telemetry thread through its two commands. Timing is checked with wide margins:
// the machine running the tests is shared.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gpu/telemetry/telemetry.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimNvmlSetup;

// This is only an upper bound: every wait below returns as soon as its condition holds, so it
// costs nothing on a fast machine.
constexpr auto generous = 10s;

// Each message the channel received is parsed, and the test fails on any that is not valid JSON.
std::vector<json::Value> parsed(const std::vector<std::string>& messages) {
  std::vector<json::Value> out;
  for (const std::string& m : messages) out.push_back(parse_or_fail(m));
  return out;
}

// This expects the key to be present in the sample.
double timestamp(const json::Value& sample) { return sample.find("timestampMs")->as_number().f; }

class Sampler : public ::testing::Test {
 protected:
  // "__CHANNEL__:n" names harness channel n as the sample callback. The options text is pasted in
  // raw, so it must already be JSON.
  Reply start(std::uint32_t channel, std::string_view options) {
    return h.call("gpu_start_telemetry",
                  R"({"onSample": "__CHANNEL__:)" + std::to_string(channel) + R"(", "options": )" +
                      std::string(options) + "}");
  }
  Reply stop() { return h.call("gpu_stop_telemetry"); }
  // Only the temperatures are changed; the rest of the current NVML setup is kept. The entries are
  // used up one per reading, in order.
  void set_temperatures(std::vector<std::optional<std::uint32_t>> temperatures) {
    SimNvmlSetup setup = h.machine().nvml().setup();
    setup.temperatures = std::move(temperatures);
    h.machine().nvml().set_setup(setup);
  }
  /// Waits until the run's NVML session has been shut down (the thread has ended).
  bool thread_ended(int runs = 1) {
    const auto deadline = std::chrono::steady_clock::now() + generous;
    while (std::chrono::steady_clock::now() < deadline) {
      if (h.machine().nvml().tally().sessions_shut_down >= runs) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  CommandHarness h;
};

// The readings go 80 (priming, never sent), then 84, then 85, which reaches the limit and ends the
// thread, so 70 is never read. The query is closed exactly once.
TEST_F(Sampler, EndsAfterTheSampleThatReachedTheLimit) {
  set_temperatures({80, 84, 85, 70});  // 80 goes to the priming reading
  ASSERT_TRUE(start(1, R"({"tempLimitC": 85})").ok());
  ASSERT_TRUE(thread_ended());
  const auto samples = parsed(h.channel(1)->messages());
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].find("temperatureC")->as_number().f, 84.0);
  EXPECT_TRUE(samples[0].find("safetyStop")->is_null());
  EXPECT_EQ(samples[1].find("temperatureC")->as_number().f, 85.0);
  EXPECT_EQ(samples[1].find("safetyStop")->as_string(), "Temperature 85 \u00B0C reached the 85 \u00B0C safety limit");
  EXPECT_EQ(samples[1].find("temperatureSource")->as_string(), "nvml");
  EXPECT_EQ(h.machine().performance_counters().tally().queries_closed, 1);
  // The finished thread's handle waits in the slot; stopping it answers at once.
  EXPECT_TRUE(stop().ok());
  EXPECT_EQ(h.channel(1)->messages().size(), 2u);
}

// The second reading has no temperature, so it cannot fire even at a limit of 0 and reports an
// unavailable source. The third reading, 3 °C, is at or above 0 and ends the run.
TEST_F(Sampler, ALimitOfZeroEndsAtTheFirstReadableTemperature) {
  set_temperatures({50, std::nullopt, 3});
  ASSERT_TRUE(start(1, R"({"tempLimitC": 0})").ok());
  ASSERT_TRUE(thread_ended());
  const auto samples = parsed(h.channel(1)->messages());
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_TRUE(samples[0].find("temperatureC")->is_null());
  EXPECT_EQ(samples[0].find("temperatureSource")->as_string(), "unavailable");
  EXPECT_EQ(samples[1].find("safetyStop")->as_string(), "Temperature 3 \u00B0C reached the 0 \u00B0C safety limit");
}

// Without the NVML library there is never a temperature, so even a limit of 0 stays silent and the
// thread has to be stopped by hand.
TEST_F(Sampler, WithoutNvmlTheLimitNeverFires) {
  SimNvmlSetup none;
  none.library_present = false;
  h.machine().nvml().set_setup(none);
  ASSERT_TRUE(start(1, R"({"tempLimitC": 0})").ok());
  const auto samples = parsed(h.channel(1)->wait_for(3, generous));
  ASSERT_TRUE(stop().ok());
  ASSERT_GE(samples.size(), 3u);
  for (const json::Value& s : samples) {
    EXPECT_TRUE(s.find("safetyStop")->is_null());
    EXPECT_EQ(s.find("temperatureSource")->as_string(), "unavailable");
    for (const char* key : {"temperatureC", "coreClockMhz", "memoryClockMhz", "powerWatts", "fanPercent"}) {
      EXPECT_TRUE(s.find(key)->is_null()) << key;
    }
    EXPECT_FALSE(s.find("gpuUtilPercent")->is_null());  // the counters still answer
    EXPECT_FALSE(s.find("dedicatedVramUsedBytes")->is_null());
    EXPECT_FALSE(s.find("synthetic")->as_bool());
  }
}

// With a 100 ms collection, each period is a 250 ms sleep plus a 100 ms reading. Gaps must
// therefore be at least 349 ms (1 ms of slack), which shows the sleep is not shortened to make up
// for the reading. The elapsed time must cover the priming reading plus four periods: 4 × 350 +
// 100 = 1500 ms.
TEST_F(Sampler, SamplesFollowEveryQuarterSecondPlusTheReading) {
  h.machine().performance_counters().set_collect_delay(100ms);  // each reading takes at least 100 ms
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start(1, "{}").ok());
  const auto samples = parsed(h.channel(1)->wait_for(4, generous));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(stop().ok());
  ASSERT_GE(samples.size(), 4u);
  // Priming reading, sleep, reading: the first timestamp covers one sleep and two readings
  // less the set-up (the clock starts after it).
  EXPECT_GE(timestamp(samples[0]), 250 + 100);
  for (std::size_t k = 1; k < 4; ++k) {
    const double gap = timestamp(samples[k]) - timestamp(samples[k - 1]);
    EXPECT_GE(gap, 250 + 100 - 1) << "the sleep must not make up for the reading";
    EXPECT_LT(gap, 2000);
  }
  EXPECT_GE(elapsed, 4 * 350ms + 100ms);
}

// With no collection delay, the first sample comes after one 250 ms sleep (with 1 ms of slack),
// and every later timestamp is strictly larger than the one before.
TEST_F(Sampler, TimestampsGrowFromAboutAQuarterSecond) {
  ASSERT_TRUE(start(1, "{}").ok());
  const auto samples = parsed(h.channel(1)->wait_for(3, generous));
  ASSERT_TRUE(stop().ok());
  ASSERT_GE(samples.size(), 3u);
  EXPECT_GE(timestamp(samples[0]), 249.0);
  EXPECT_LT(timestamp(samples[0]), 2000.0);
  for (std::size_t k = 1; k < samples.size(); ++k) EXPECT_GT(timestamp(samples[k]), timestamp(samples[k - 1]));
}

// Channel 1 must receive nothing after the second start replies. Across both runs, two NVML
// sessions must be opened and both shut down.
TEST_F(Sampler, ANewStartStopsTheOldRunFirst) {
  ASSERT_TRUE(start(1, "{}").ok());
  ASSERT_GE(h.channel(1)->wait_for(1, generous).size(), 1u);
  ASSERT_TRUE(start(2, "{}").ok());
  // The first thread was joined before the second start answered.
  EXPECT_EQ(h.machine().nvml().tally().sessions_shut_down, 1);
  const std::size_t first_channel = h.channel(1)->messages().size();
  ASSERT_GE(h.channel(2)->wait_for(2, generous).size(), 2u);
  ASSERT_TRUE(stop().ok());
  EXPECT_EQ(h.channel(1)->messages().size(), first_channel);
  EXPECT_EQ(h.machine().nvml().tally().sessions_opened, 2);
  EXPECT_EQ(h.machine().nvml().tally().sessions_shut_down, 2);
}

// Stopping with nothing running succeeds. After a real stop, waiting 400 ms (longer than one 250
// ms period) must bring no new message, so the thread had already been joined.
TEST_F(Sampler, StopJoinsTheThreadAndIsIdempotent) {
  EXPECT_TRUE(stop().ok());  // nothing running
  ASSERT_TRUE(start(1, "{}").ok());
  ASSERT_GE(h.channel(1)->wait_for(1, generous).size(), 1u);
  const Reply r = stop();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(h.machine().nvml().tally().sessions_shut_down, 1);
  EXPECT_EQ(h.machine().performance_counters().tally().queries_closed, 1);
  const std::size_t sent = h.channel(1)->messages().size();
  EXPECT_TRUE(stop().ok());
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(h.channel(1)->messages().size(), sent);
}

// Closing the channel ends the thread on its own, which the NVML shutdown shows. A later stop
// still succeeds.
TEST_F(Sampler, AClosedChannelEndsTheThreadQuietly) {
  ASSERT_TRUE(start(1, "{}").ok());
  ASSERT_GE(h.channel(1)->wait_for(1, generous).size(), 1u);
  h.channel(1)->close();
  ASSERT_TRUE(thread_ended());
  EXPECT_TRUE(stop().ok());
}

// All cases reuse channel 1, so before marks where this run's first sample lands. A lower-case
// LUID still matches D1E5's neighbour f2a1, whose memory is 0. An unknown LUID gives null.
// Utilisation stays 33.75 whatever the filter is.
TEST_F(Sampler, TheAdapterFilterAimsTheMemoryCounters) {
  struct Case {
    const char* options;
    std::optional<double> dedicated;
  };
  const Case cases[] = {
      {"{}", 2147483648.0},
      {R"({"adapterLuid": "0x00000000_0x0000D1E5"})", 2147483648.0},
      {R"({"adapterLuid": "0x00000000_0x0000f2a1"})", 0.0},
      {R"({"adapterLuid": "0x00000000_0x00000001"})", std::nullopt},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(start(1, c.options).ok());
    const std::size_t before = h.channel(1)->messages().size();
    const auto samples = parsed(h.channel(1)->wait_for(before + 1, generous));
    ASSERT_TRUE(stop().ok());
    ASSERT_GT(samples.size(), before);
    const json::Value& s = samples[before];
    const json::Value& dedicated = *s.find("dedicatedVramUsedBytes");
    EXPECT_EQ(dedicated.is_null() ? std::nullopt : std::optional(dedicated.as_number().f), c.dedicated) << c.options;
    EXPECT_EQ(s.find("gpuUtilPercent")->as_number().f, 33.75) << "every adapter's engines count";
  }
}

// The refusals cover a limit outside 0..255, a fractional or string limit, a non-string LUID, a
// duplicate key, arrays of the wrong length, null or missing options, and a bad or missing
// channel. Each is refused before the old run is touched, so no NVML session ends, channel 1 keeps
// receiving and channel 2 gets nothing.
TEST_F(Sampler, BadArgumentsAreRejectedAndLeaveTheRunningSamplerAlone) {
  ASSERT_TRUE(start(1, "{}").ok());
  const char* rejected[] = {
      R"({"onSample": "__CHANNEL__:2", "options": {"tempLimitC": 300}})",
      R"({"onSample": "__CHANNEL__:2", "options": {"tempLimitC": -1}})",
      R"({"onSample": "__CHANNEL__:2", "options": {"tempLimitC": 85.5}})",
      R"({"onSample": "__CHANNEL__:2", "options": {"tempLimitC": "85"}})",
      R"({"onSample": "__CHANNEL__:2", "options": {"adapterLuid": 7}})",
      R"({"onSample": "__CHANNEL__:2", "options": {"tempLimitC": 80, "tempLimitC": 81}})",
      R"({"onSample": "__CHANNEL__:2", "options": [85]})",
      R"({"onSample": "__CHANNEL__:2", "options": [85, null, 1]})",
      R"({"onSample": "__CHANNEL__:2", "options": null})",
      R"({"onSample": "__CHANNEL__:2"})",
      R"({"onSample": "nope", "options": {}})",
      R"({"onSample": 2, "options": {}})",
      R"({"options": {}})",
  };
  for (const char* args : rejected) {
    const Reply r = h.call("gpu_start_telemetry", args);
    EXPECT_TRUE(r.shell_error()) << args << " -> " << r.text;
  }
  EXPECT_EQ(h.machine().nvml().tally().sessions_shut_down, 0) << "the running sampler was stopped";
  const std::size_t sent = h.channel(1)->messages().size();
  EXPECT_GT(h.channel(1)->wait_for(sent + 1, generous).size(), sent);
  EXPECT_TRUE(h.channel(2)->messages().empty());
  ASSERT_TRUE(stop().ok());
}

// The object form ignores unknown keys and takes null as "not set". The array form is [limit,
// luid], by position. With 90 °C readings and a limit of 85, the first sent sample already carries
// a safety stop. Each case gets a fresh channel, so samples[0] belongs to that case's run.
TEST_F(Sampler, AcceptsTheObjectAndArrayFormsOfTheOptions) {
  set_temperatures({90, 90});
  struct Case {
    const char* options;
    bool safety_stop;
  };
  const Case cases[] = {
      {R"({"tempLimitC": 85, "adapterLuid": null, "unknown": true})", true},
      {R"({"tempLimitC": null})", false},
      {R"([85, "0x00000000_0x0000D1E5"])", true},
      {R"([null, null])", false},
  };
  std::uint32_t channel = 10;
  for (const Case& c : cases) {
    ASSERT_TRUE(start(channel, c.options).ok()) << c.options;
    const auto samples = parsed(h.channel(channel)->wait_for(1, generous));
    ASSERT_TRUE(stop().ok());
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(!samples[0].find("safetyStop")->is_null(), c.safety_stop) << c.options;
    ++channel;
  }
}

// Without the shared state both commands fail in the shell, and no NVML session is ever opened.
TEST_F(Sampler, NeedsTheSharedState) {
  EXPECT_TRUE(h.call_without_state("gpu_start_telemetry", R"({"onSample": "__CHANNEL__:1", "options": {}})")
                  .shell_error());
  EXPECT_TRUE(h.call_without_state("gpu_stop_telemetry").shell_error());
  EXPECT_EQ(h.machine().nvml().tally().sessions_opened, 0);
}

TEST_F(Sampler, DroppingTheStateStopsTheThread) {
  {
    CommandHarness local;
    ASSERT_TRUE(local.call("gpu_start_telemetry", R"({"onSample": "__CHANNEL__:1", "options": {}})").ok());
    ASSERT_GE(local.channel(1)->wait_for(1, generous).size(), 1u);
  }  // the harness drops its AppState first, which joins the sampler before the machine goes
  // The test passes as long as leaving the block above returns, with the thread stopped rather
  // than left running against the destroyed machine.
  SUCCEED();
}

}  // namespace
}  // namespace morlinex::testing
