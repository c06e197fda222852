/*
 * Turns report timestamps into interval statistics. polling_stats_from_timestamps converts each
 * consecutive difference to milliseconds and computes the mean and the population standard
 * deviation as jitter. It then sorts the intervals once, so the median, minimum, maximum and
 * histogram all read from the sorted order. PollingWindow collects timestamps through record, and
 * measure trims them to the window before passing a copy on.
 */
#include "gamepad/standin/polling_sampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morlinex::gamepad::standin {

namespace {

constexpr double ns_per_ms = 1e6;

double median_of_sorted(std::span<const double> sorted) {
  const std::size_t n = sorted.size();
  // An even count averages the middle two: {1, 2, 3, 5} gives 2.5. The caller passes at least one
  // value.
  return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

std::vector<HistBucket> histogram_of_sorted(std::span<const double> sorted) {
  std::vector<HistBucket> buckets;
  for (const double interval : sorted) {
    // Because the input is sorted, equal bucket starts are adjacent, so checking the last bucket
    // is enough: 0.9, 1.1, 1.2 give buckets 0.75 (1) and 1.0 (2).
    const double start = std::floor(interval / BUCKET_MS) * BUCKET_MS;
    if (buckets.empty() || buckets.back().start_ms != start) buckets.push_back(HistBucket{start, 0});
    ++buckets.back().count;
  }
  return buckets;
}

}  // namespace

std::optional<PollingStats> polling_stats_from_timestamps(std::span<const std::uint64_t> timestamps_ns,
                                                          std::uint32_t id, std::uint8_t window_secs,
                                                          ConnectionKind connection) {
  if (timestamps_ns.size() < 2) return std::nullopt;
  std::vector<double> intervals;
  intervals.reserve(timestamps_ns.size() - 1);
  for (std::size_t k = 1; k < timestamps_ns.size(); ++k) {
    // Timestamps must ascend, since the difference is unsigned.
    intervals.push_back(static_cast<double>(timestamps_ns[k] - timestamps_ns[k - 1]) / ns_per_ms);
  }
  const auto n = static_cast<double>(intervals.size());
  double sum = 0;
  for (const double v : intervals) sum += v;
  const double mean = sum / n;
  double squares = 0;
  for (const double v : intervals) squares += (v - mean) * (v - mean);

  // Sorting comes after the mean and deviation, which do not depend on order.
  std::sort(intervals.begin(), intervals.end());
  PollingStats stats;
  stats.id = id;
  stats.window_secs = window_secs;
  stats.sample_count = static_cast<std::uint32_t>(intervals.size());
  // A median of 1.0 ms gives 1000 Hz; duplicate timestamps that make the median zero make this
  // infinite.
  stats.median_hz = 1000.0 / median_of_sorted(intervals);
  stats.mean_interval_ms = mean;
  // Divided by n, not n - 1: the population deviation.
  stats.jitter_ms = std::sqrt(squares / n);
  stats.min_interval_ms = intervals.front();
  stats.max_interval_ms = intervals.back();
  stats.histogram = histogram_of_sorted(intervals);
  stats.connection = connection;
  return stats;
}

std::optional<PollingStats> PollingWindow::measure(std::uint64_t now_ns, ConnectionKind connection) {
  const std::uint64_t window_ns = static_cast<std::uint64_t>(window_secs_) * 1'000'000'000ull;
  // Until a full window has passed nothing is older than 0, so nothing is dropped.
  const std::uint64_t oldest = now_ns >= window_ns ? now_ns - window_ns : 0;
  while (!timestamps_.empty() && (timestamps_.front() < oldest || window_ns == 0)) timestamps_.pop_front();
  // The deque is copied into contiguous storage because a span needs it.
  const std::vector<std::uint64_t> in_window(timestamps_.begin(), timestamps_.end());
  return polling_stats_from_timestamps(in_window, id_, window_secs_, connection);
}

}  // namespace morlinex::gamepad::standin
