// The threads the host delivers calls on.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "dispatch/call_threads.h"

namespace morlinex {
namespace {

TEST(CallThreads, JoinsFinishedCallsAsNewOnesStart) {
  CallThreads calls;
  constexpr int total = 300;
  for (int k = 0; k < total; ++k) {
    std::promise<void> ran;
    auto ran_future = ran.get_future();
    calls.start([&ran] { ran.set_value(); });
    ran_future.wait();
  }
  // Each call had ended before the next one started, so nearly all were joined already.
  EXPECT_LT(calls.unjoined(), 10u);
}

TEST(CallThreads, EveryCallRunsAndIsJoinedAtTheEnd) {
  std::atomic<int> finished{0};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  {
    CallThreads calls;
    for (int k = 0; k < 20; ++k) {
      calls.start([&finished, gate] {
        gate.wait();
        ++finished;
      });
    }
    EXPECT_EQ(calls.unjoined(), 20u) << "calls under way are not joined";
    release.set_value();
  }
  EXPECT_EQ(finished, 20);
}

}  // namespace
}  // namespace morlinex
