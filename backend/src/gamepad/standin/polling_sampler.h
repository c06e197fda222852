#pragma once
// The polling-rate analysis of the stand-in service: the report timestamps of the one
// selected controller over a rolling window, and the statistics of the intervals
// between consecutive reports.
//
// - BUCKET_MS = 0.25 ms: fine enough to tell 1000 Hz (1 ms) from 800 Hz (1.25 ms), and
//   a 125 Hz device's 8 ms interval still lands in one bucket when it is steady. The
//   histogram lists only the buckets that were hit, in ascending order, so one long gap
//   never produces thousands of empty buckets.
// - `sample_count` counts intervals (one less than the reports in the window).
// - The window holds the reports of the last `window_secs` seconds of the service's
//   clock; with fewer than two there is no interval and no statistics.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "gamepad/model.h"
#include "gamepad/polling.h"

namespace morlinex::gamepad::standin {

inline constexpr double BUCKET_MS = 0.25;

/// Statistics of the intervals between ascending report timestamps (nanoseconds).
std::optional<PollingStats> polling_stats_from_timestamps(std::span<const std::uint64_t> timestamps_ns,
                                                          std::uint32_t id, std::uint8_t window_secs,
                                                          ConnectionKind connection);

class PollingWindow {
 public:
  PollingWindow(std::uint32_t id, std::uint8_t window_secs) : id_(id), window_secs_(window_secs) {}

  std::uint32_t id() const { return id_; }
  void record(std::uint64_t timestamp_ns) { timestamps_.push_back(timestamp_ns); }
  /// Drops the reports older than the window before `now_ns` and measures the rest.
  std::optional<PollingStats> measure(std::uint64_t now_ns, ConnectionKind connection);

 private:
  std::uint32_t id_;
  std::uint8_t window_secs_;
  std::deque<std::uint64_t> timestamps_;
};

}  // namespace morlinex::gamepad::standin
