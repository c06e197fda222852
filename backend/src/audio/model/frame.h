#pragma once
// The live analysis frame streamed about 60 times a second.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "json/write.h"

namespace morlinex::audio::model {

inline constexpr std::size_t WAVEFORM_POINTS = 512;  // 256 min/max pairs
inline constexpr std::size_t SPECTRUM_POINTS = 512;

/// 60 Hz live frame streamed to the front end over the shell's channel (SOT §3).
struct AudioFrame {
  std::uint32_t seq = 0;
  std::uint32_t sample_rate = 1;
  std::uint16_t channels = 1;
  /// Per-channel instantaneous peak, dBFS.
  std::vector<float> peak_db;
  /// Per-channel RMS, dBFS.
  std::vector<float> rms_db;
  /// Per-channel cumulative clip count since the last reset.
  std::vector<std::uint32_t> clipped;
  /// Per-channel DC offset as a fraction of full scale (×100 for %).
  std::vector<float> dc_offset;
  /// Dominant frequency of the mono mix, Hz.
  float dominant_hz = 0.0f;
  /// `WAVEFORM_POINTS` values = min/max envelope pairs of the mono mix.
  std::vector<float> waveform;
  /// `SPECTRUM_POINTS` log-binned dBFS values, 20 Hz–Nyquist.
  std::vector<float> spectrum;
};

/// One compact object, keys in field order, floats in their shortest form (null when
/// not finite).
void write_json(json::Writer& w, const AudioFrame& frame);

}  // namespace morlinex::audio::model
