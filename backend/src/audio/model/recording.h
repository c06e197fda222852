#pragma once
// What the front end receives when a recording stops.

#include <cstdint>
#include <vector>

#include "json/write.h"

namespace morlinex::audio::model {

/// Summary of a stopped recording (SOT §7.4). Audio stays in memory until the
/// user exports.
struct RecordingSummary {
  float duration_secs = 0.0f;
  std::uint32_t sample_rate = 1;
  std::uint16_t channels = 1;
  std::uint16_t bit_depth = 0;
  float peak_dbfs = -120.0f;
  /// Min/max envelope pairs for drawing the clip waveform.
  std::vector<float> waveform_peaks;
};

/// {"durationSecs", "sampleRate", "channels", "bitDepth", "peakDbfs", "waveformPeaks"}.
void write_json(json::Writer& w, const RecordingSummary& summary);

}  // namespace morlinex::audio::model
