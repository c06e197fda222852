#pragma once
// Turns each tick's block of samples into the numbers of one AudioFrame. The spectrum
// comes from a history of the most recent N mono samples kept across ticks, so
// consecutive spectra overlap.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/dsp/fft.h"

namespace morlinex::audio {

inline constexpr float clip_threshold = 0.999f;
inline constexpr float lower_spectrum_edge_hz = 20.0f;
inline constexpr float dominant_threshold_db = -119.0f;
inline constexpr float interpolation_guard = 1e-6f;

/// Kept by the engine thread for one capture.
class AnalysisState {
 public:
  /// N = fft_size (2048, 4096 or 8192), R = the capture's rate (at least 1).
  AnalysisState(std::size_t fft_size, std::uint32_t sample_rate);

  std::size_t fft_size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }
  /// The bin nearest 20 Hz, at least 1: the lowest candidate of the dominant frequency.
  std::size_t k0() const { return k0_; }
  /// ln(top of the spectrum / 20 Hz).
  float span() const { return span_; }
  std::uint32_t sample_rate() const { return rate_; }
  const std::vector<float>& history() const { return history_; }

  /// Appends mono samples, keeping the newest N.
  void append_history(std::span<const float> mono);
  dsp::FftPlan& plan() { return plan_; }

 private:
  std::size_t n_;
  std::uint32_t rate_;
  dsp::FftPlan plan_;
  std::vector<float> history_;
  std::size_t k0_;
  float span_;
};

struct BlockAnalysis {
  std::vector<float> peak_db;
  std::vector<float> rms_db;
  std::vector<float> dc_offset;
  std::vector<std::uint32_t> clip_counts;  // this tick's, per channel
  float dominant_hz = 0.0f;
  std::vector<float> waveform;  // WAVEFORM_POINTS
  std::vector<float> spectrum;  // SPECTRUM_POINTS
};

/// Analyses the whole frames of one interleaved block (a trailing partial frame is left
/// out) with C = max(raw_channels, 1) channels; updates the history on the way.
BlockAnalysis analyse_block(AnalysisState& state, std::span<const float> block, std::uint16_t raw_channels);

// The steps, exposed for the tests.

/// SPECTRUM_POINTS log-spaced bands from 20 Hz to R/2 (at least 40 Hz), each the
/// largest bin it covers; −120 beyond the last bin.
std::vector<float> log_band_spectrum(std::span<const float> db, std::size_t fft_size, std::uint32_t sample_rate,
                                     float span);
/// The strongest bin from k0 up, refined by a parabola through its neighbours' dB
/// values; 0 when nothing rises above −119 dB.
float dominant_frequency(std::span<const float> db, std::size_t k0, std::size_t fft_size, std::uint32_t sample_rate);
/// WAVEFORM_POINTS values: 256 min/max pairs over the block's mono mix.
std::vector<float> waveform_envelope(std::span<const float> mono);

}  // namespace morlinex::audio
