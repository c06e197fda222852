/*
 * Checks how report timestamps become polling statistics, and how PollingWindow keeps only recent
 * reports. The helpers turn millisecond intervals into nanosecond timestamps and pass them to
 * polling_stats_from_timestamps with id 5, a 2 s window and a wired connection. The tests then
 * check the derived figures: median rate, mean interval, population standard deviation, extremes
 * and a histogram of fixed-width buckets. The PollingWindow tests record a report every
 * millisecond and check that measuring counts only the reports inside the window that ends at the
 * given time.
 */
#include "gamepad/standin/polling_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morlinex::gamepad::standin {
namespace {

// Starts at 1e9 ns and appends each interval rounded to whole nanoseconds, so n intervals give n+1
// timestamps; {1, 2} gives 1'000'000'000, 1'001'000'000, 1'003'000'000.
std::vector<std::uint64_t> timestamps_from_intervals_ms(std::initializer_list<double> intervals) {
  std::vector<std::uint64_t> out = {1'000'000'000};
  for (const double ms : intervals) out.push_back(out.back() + static_cast<std::uint64_t>(std::llround(ms * 1e6)));
  return out;
}

// On a missing result the failure is recorded and a default PollingStats is returned, so the
// calling test runs on and reports its own mismatches.
PollingStats measure(std::initializer_list<double> intervals) {
  const auto stats = polling_stats_from_timestamps(timestamps_from_intervals_ms(intervals), 5, 2, ConnectionKind::Wired);
  EXPECT_TRUE(stats.has_value());
  return stats.value_or(PollingStats{});
}

// Statistics come from the gaps between reports, so an empty list and a single timestamp both give
// nothing.
TEST(PollingStatistics, NeedAtLeastOneInterval) {
  EXPECT_FALSE(polling_stats_from_timestamps({}, 1, 1, ConnectionKind::Wired));
  const std::vector<std::uint64_t> one = {42};
  EXPECT_FALSE(polling_stats_from_timestamps(one, 1, 1, ConnectionKind::Wired));
}

TEST(PollingStatistics, FiguresOfTheIntervals) {
  const PollingStats s = measure({1, 2, 3, 4});
  EXPECT_EQ(s.id, 5u);
  EXPECT_EQ(s.window_secs, 2u);
  EXPECT_EQ(s.connection, ConnectionKind::Wired);
  EXPECT_EQ(s.sample_count, 4u);
  EXPECT_EQ(s.median_hz, 400.0);  // even count: the mean of the middle two, 2.5 ms
  EXPECT_EQ(s.mean_interval_ms, 2.5);
  // Deviations from 2.5 are ±1.5 and ±0.5, so the variance is (2.25 + 0.25 + 0.25 + 2.25) / 4 =
  // 1.25.
  EXPECT_DOUBLE_EQ(s.jitter_ms, std::sqrt(1.25));  // population standard deviation
  EXPECT_EQ(s.min_interval_ms, 1.0);
  EXPECT_EQ(s.max_interval_ms, 4.0);
  EXPECT_EQ(s.histogram, (std::vector<HistBucket>{{1.0, 1}, {2.0, 1}, {3.0, 1}, {4.0, 1}}));
}

// Sorted, the intervals are {4, 4, 8}, so the middle one is 4 ms, which is 1000 / 4 = 250 Hz; the
// maximum is found even though it comes first.
TEST(PollingStatistics, MedianOfAnOddCountIsTheMiddleInterval) {
  const PollingStats s = measure({8, 4, 4});
  EXPECT_EQ(s.median_hz, 250.0);
  EXPECT_EQ(s.max_interval_ms, 8.0);
}

// Each interval goes to the bucket whose start is the largest multiple of BUCKET_MS not above it.
// The expected starts fit a quarter-millisecond width: 1.0, 1.1 and 1.24 share 1.0, 1.25 opens its
// own bucket, and 7.9 lands in 7.75. The output is sorted even though 7.9 came first, and buckets
// that no interval hits are left out.
TEST(PollingStatistics, HistogramListsTheHitBucketsInAscendingOrder) {
  const PollingStats s = measure({7.9, 1.0, 1.1, 1.24, 1.25});
  EXPECT_EQ(s.histogram, (std::vector<HistBucket>{{1.0, 3}, {1.25, 1}, {7.75, 1}}));
  for (const HistBucket& b : s.histogram) EXPECT_EQ(std::fmod(b.start_ms, BUCKET_MS), 0.0);
}

// Reports come every 1 ms from 0 to 3 s. Measuring at 3 s keeps the 1001 timestamps from 2 s to 3
// s, which give 1000 intervals; measuring at 5 s finds no report in the last second.
TEST(PollingWindow, KeepsOnlyTheReportsOfTheLastWindow) {
  PollingWindow window(1, 1);
  for (std::uint64_t t = 0; t <= 3'000'000'000; t += 1'000'000) window.record(t);
  const auto stats = window.measure(3'000'000'000, ConnectionKind::Wireless);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->sample_count, 1000u);  // reports from 2 s to 3 s
  EXPECT_EQ(stats->median_hz, 1000.0);
  EXPECT_EQ(stats->connection, ConnectionKind::Wireless);
  // Later, with nothing new, the window drains and there is nothing to measure.
  EXPECT_FALSE(window.measure(5'000'000'000, ConnectionKind::Wireless));
}

// Reports sit right up to the measuring time, yet a window of zero seconds still holds no
// interval.
TEST(PollingWindow, AZeroSecondWindowMeasuresNothing) {
  PollingWindow window(1, 0);
  for (std::uint64_t t = 0; t <= 10'000'000; t += 1'000'000) window.record(t);
  EXPECT_FALSE(window.measure(10'000'000, ConnectionKind::Wired));
}

}  // namespace
}  // namespace morlinex::gamepad::standin
