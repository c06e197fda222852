#pragma once
// Polling-rate statistics of the controller selected for polling, as the gamepad
// service measures them.

#include <cstdint>
#include <vector>

#include "gamepad/model.h"
#include "json/write.h"

namespace morlinex::gamepad {

/// One histogram bucket: `[start_ms, start_ms + BUCKET_MS)` with a hit count.
struct HistBucket {
  double start_ms = 0;
  std::uint32_t count = 0;
  friend bool operator==(const HistBucket&, const HistBucket&) = default;
};

/// Rolling polling-rate statistics over the configured window (SOT §5.3).
struct PollingStats {
  std::uint32_t id = 0;
  std::uint8_t window_secs = 0;
  std::uint32_t sample_count = 0;
  /// Median polling rate (Hz) = 1000 / median interval.
  double median_hz = 0;
  double mean_interval_ms = 0;
  /// Jitter = standard deviation of the intervals (ms).
  double jitter_ms = 0;
  double min_interval_ms = 0;
  double max_interval_ms = 0;
  std::vector<HistBucket> histogram;
  ConnectionKind connection = ConnectionKind::Unknown;
  friend bool operator==(const PollingStats&, const PollingStats&) = default;
};

void write_json(json::Writer& w, const HistBucket& b);
void write_json(json::Writer& w, const PollingStats& s);

}  // namespace morlinex::gamepad
