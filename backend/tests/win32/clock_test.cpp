/*
 * Reads the system clock and expects its ticks divided by ticks_per_second to be within two
 * seconds of time(), a later read to move forward within a thousand tries, and an RFC 3339 text to
 * be produced from it.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "history/timestamp.h"
#include "platform/clock.h"

namespace morlinex::platform {
namespace {

TEST(Win32Clock, CountsFrom1970InStepsOf100Nanoseconds) {
  const auto clock = make_system_clock();
  const SystemTime now = clock->now();
  const std::int64_t seconds = now.ticks / ticks_per_second;
  EXPECT_LE(std::abs(seconds - static_cast<std::int64_t>(std::time(nullptr))), 2);
  // The precise clock moves in less than a millisecond's steps.
  SystemTime later = clock->now();
  for (int k = 0; k < 1000 && later == now; ++k) later = clock->now();
  EXPECT_GT(later.ticks, now.ticks);
  EXPECT_TRUE(history::now_rfc3339(*clock).has_value());
}

}  // namespace
}  // namespace morlinex::platform
