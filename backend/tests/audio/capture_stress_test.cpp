// Four threads start, query, reset, stop and test the capture at once, as a front end
// hammering the commands would: every call must be answered, nothing may deadlock, no
// device stream may be left behind, and no more streams may be open than the one
// installed capture plus the starts still under way.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "audio_support.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using namespace std::chrono_literals;

constexpr int threads = 4;
constexpr int rounds_per_thread = 50;  // 200 rounds in all

struct Tally {
  std::atomic<int> unanswered{0};
  std::atomic<int> unexpected{0};
  std::atomic<int> tests_measured{0};
};

bool expected_test_failure(const Reply& r) {
  return r.error_message() == "capture timed out before enough audio arrived" ||
         r.error_message() == "start capture before running a test";
}

TEST(CaptureStress, FourThreadsOfCaptureCommandsAtOnce) {
  CommandHarness h;
  auto& audio = h.machine().audio();
  std::atomic<int> starts_begun{0};
  std::atomic<int> starts_finished{0};
  std::atomic<bool> done{false};
  std::atomic<int> worst_excess{-1000};

  // Streams open at any moment ≤ 1 installed + the starts begun and not yet finished.
  std::thread watcher([&] {
    while (!done.load()) {
      const int finished = starts_finished.load();
      const int open = audio.stream_counts().open_inputs;
      const int begun = starts_begun.load();
      const int excess = open - (1 + begun - finished);
      int worst = worst_excess.load();
      while (excess > worst && !worst_excess.compare_exchange_weak(worst, excess)) {
      }
      std::this_thread::yield();
    }
  });

  Tally tally;
  auto round_trip = [&](int id) {
    const std::string start = R"({"deviceId":"","mode":"shared","fftSize":2048,"channel":"__CHANNEL__:)" +
                              std::to_string(id) + "\"}";
    for (int round = 0; round < rounds_per_thread; ++round) {
      starts_begun.fetch_add(1);
      const Reply started = h.call("start_capture", start);
      starts_finished.fetch_add(1);
      const Reply status = h.call("capture_status");
      const Reply reset = h.call("reset_clip_counter");
      const Reply stopped = h.call("stop_capture");
      const Reply floor = h.call("run_noise_floor", R"({"seconds":0.2})");
      for (const Reply* r : {&started, &status, &reset, &stopped, &floor}) {
        if (!r->answered) tally.unanswered.fetch_add(1);
      }
      if (!started.ok() || !status.ok() || reset.text != "null" || stopped.text != "null") {
        tally.unexpected.fetch_add(1);
      }
      if (floor.ok()) {
        tally.tests_measured.fetch_add(1);
      } else if (!expected_test_failure(floor)) {
        tally.unexpected.fetch_add(1);
      }
    }
  };

  std::vector<std::future<void>> workers;
  for (int t = 0; t < threads; ++t) workers.push_back(std::async(std::launch::async, round_trip, t + 1));
  bool all_done = true;
  for (auto& w : workers) all_done = all_done && w.wait_for(600s) == std::future_status::ready;
  done = true;
  watcher.join();
  ASSERT_TRUE(all_done) << "a command never returned: deadlock";

  EXPECT_EQ(tally.unanswered.load(), 0);
  EXPECT_EQ(tally.unexpected.load(), 0);
  EXPECT_LE(worst_excess.load(), 0) << "more device streams open than captures could account for";
  EXPECT_EQ(h.call("stop_capture").text, "null");
  EXPECT_EQ(h.call("capture_status").text, "null");
  EXPECT_EQ(audio.stream_counts().open_inputs, 0) << "an engine thread kept its device open";
  EXPECT_EQ(audio.stream_counts().inputs_built, threads * rounds_per_thread);
}

}  // namespace
}  // namespace morlinex::testing
