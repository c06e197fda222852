/*
 * Checks that format_rfc3339 turns a SystemTime tick count into RFC 3339 UTC text, that it fails
 * with an Internal AppError when the year falls outside 0000 to 9999, and that now_rfc3339 reads
 * whichever clock is passed to it. The cases show ten million ticks per second: pi_day plus
 * 5,000,000 ticks prints as .5, and a single tick prints as .0000001.
 */
#include <gtest/gtest.h>

#include "history/timestamp.h"
#include "platform/sim/clock.h"

namespace morlinex::history {
namespace {

using platform::SystemTime;
using platform::ticks_per_second;

// 2025-03-14T09:26:53Z
constexpr std::int64_t pi_day = 1741944413LL * ticks_per_second;

// The fraction keeps at most seven digits and drops trailing zeros, so 1,000 ticks print as .0001.
// Negative ticks count back from the epoch, so -1 is the last tick of 1969.
TEST(Rfc3339Formatting, SecondsAlwaysAndTheFractionOnlyWithoutTrailingZeros) {
  const std::pair<std::int64_t, std::string_view> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {pi_day, "2025-03-14T09:26:53Z"},
      {pi_day + 5'000'000, "2025-03-14T09:26:53.5Z"},
      {pi_day + 5'897'932, "2025-03-14T09:26:53.5897932Z"},
      {pi_day + 1, "2025-03-14T09:26:53.0000001Z"},
      {pi_day + 1'000, "2025-03-14T09:26:53.0001Z"},
      {1709164800LL * ticks_per_second, "2024-02-29T00:00:00Z"},
      {951868800LL * ticks_per_second, "2000-03-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59.9999999Z"},
      {-62167219200LL * ticks_per_second, "0000-01-01T00:00:00Z"},
      {253402300799LL * ticks_per_second + 9'999'999, "9999-12-31T23:59:59.9999999Z"},
  };
  for (const auto& [ticks, text] : cases) {
    auto formatted = format_rfc3339(SystemTime{ticks});
    ASSERT_TRUE(formatted.has_value()) << text;
    EXPECT_EQ(*formatted, text);
  }
}

// One tick past the end of year 9999 fails, as does one tick before year 0000, and so do both
// int64 extremes.
TEST(Rfc3339Formatting, YearsWithoutAFourDigitFormAreAnInternalError) {
  const std::int64_t outside[] = {253402300800LL * ticks_per_second, -62167219200LL * ticks_per_second - 1,
                                  INT64_MAX, INT64_MIN};
  for (const std::int64_t ticks : outside) {
    auto formatted = format_rfc3339(SystemTime{ticks});
    ASSERT_FALSE(formatted.has_value()) << ticks;
    EXPECT_EQ(formatted.error(),
              (AppError{ErrorCode::Internal,
                        "failed to format timestamp: the year component cannot be formatted into the requested format"}));
  }
}

TEST(Rfc3339Formatting, ReadsTheClockItIsGiven) {
  platform::sim::SimClock clock(platform::make_system_clock());
  clock.stop_at(SystemTime{pi_day});
  EXPECT_EQ(now_rfc3339(clock), AppResult<std::string>("2025-03-14T09:26:53Z"));
  clock.follow_system();
  auto now = now_rfc3339(clock);
  ASSERT_TRUE(now.has_value());
  // A followed system clock only fixes the shape. With no fraction the text is 20 characters, and
  // with all seven fraction digits plus the dot it is 28.
  EXPECT_EQ(now->size() >= 20 && now->size() <= 28, true) << *now;
  EXPECT_EQ(now->back(), 'Z');
}

}  // namespace
}  // namespace morlinex::history
