#pragma once
// The numerical helpers that the live analysis and the measured tests share. Pure
// functions, callable from any thread. Levels are dBFS against a full-scale sample of
// 1.0, with −120 as the floor that stands for silence.
//
// The precision of every step is fixed (single precision unless a step says double)
// because the results are compared against thresholds elsewhere: keep it when editing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace morlinex::audio::dsp {

inline constexpr float level_floor_db = -120.0f;

/// Symmetric Hann window of n values (n < 2 gives n ones).
std::vector<float> hann_window(std::size_t n);

/// RMS level of the samples in dBFS; −120 for none, for silence and for a NaN sample.
float rms_dbfs(std::span<const float> samples);

/// The mean of each whole interleaved frame; 0 or 1 channels give the input unchanged.
std::vector<float> mix_to_mono(std::span<const float> samples, std::uint16_t channels);

/// Welch estimate (Hann window, 50 % overlap) of n/2 + 1 bins of mean-square power per
/// bin, scaled so that the bins sum to about the mean square of the input. n is even,
/// at least 2; fewer than n samples give zeros.
std::vector<float> averaged_power_spectrum(std::span<const float> samples, std::size_t n);

/// How far a tone stands out of its neighbourhood (median of the bins b−8 … b+8 without
/// b−1 … b+1), in dB, in a spectrum of 16,384-sample segments; none when the tone bin is
/// 0 or among the last four bins.
std::optional<float> tone_excess_db(std::span<const float> spectrum, float frequency_hz, std::uint32_t sample_rate);

/// The A-weighting curve of IEC 61672-1 in dB (about 0 at 1 kHz); −120 at 0 Hz and below.
float a_weighting_db(float frequency_hz);

/// A single-precision value rounded half away from zero to an index: NaN and negative
/// values give 0, values beyond the range give the largest index.
std::size_t round_to_index(float value);
/// The same, truncated toward zero.
std::size_t truncate_to_index(float value);
/// ⌊x⌋ of a double-precision value as an unsigned 64-bit count: NaN and negatives give 0,
/// values beyond the range the largest count.
std::uint64_t saturating_count(double x);

/// max(20 · log10(x), −120) in single precision; −120 when x is not above 0.
float amplitude_to_db(float x);

}  // namespace morlinex::audio::dsp
