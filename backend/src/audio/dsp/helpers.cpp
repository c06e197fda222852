/*
 * Scalar conversions that clamp instead of overflowing, decibel conversions with a −120 floor, and
 * the window, mono mix, Welch spectrum, tone excess and A-weighting steps. averaged_power_spectrum
 * uses hann_window and FftPlan, and tone_excess_db reads such a spectrum by a bin number that
 * round_to_index clamps.
 */
#include "audio/dsp/helpers.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "audio/dsp/fft.h"

namespace morlinex::audio::dsp {

std::size_t truncate_to_index(float value) {
  // Casting a negative, NaN or too-large float to an unsigned integer is undefined, so those cases
  // are caught first.
  if (!(value > 0.0f)) return 0;  // NaN too
  // 2^64 is exactly representable; every float below it converts without overflow.
  constexpr float limit = 18446744073709551616.0f;
  if (value >= limit) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

std::uint64_t saturating_count(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// std::round rounds halves away from zero before truncation, e.g. 2.5 → 3 and 2.4 → 2.
std::size_t round_to_index(float value) { return truncate_to_index(std::round(value)); }

float amplitude_to_db(float x) {
  if (!(x > 0.0f)) return level_floor_db;
  // Example: x = 0.5 gives about −6.02 dB, while x = 1e-7 gives −140, clamped to −120.
  const float db = 20.0f * std::log10(x);
  return db < level_floor_db ? level_floor_db : db;
}

std::vector<float> hann_window(std::size_t n) {
  // n = 0 or 1 would divide by n − 1 = 0 below.
  if (n < 2) return std::vector<float>(n, 1.0f);
  std::vector<float> w(n);
  const float pi = std::numbers::pi_v<float>;
  const float divisor = static_cast<float>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    // sin²(πi/(n−1)) equals ½(1 − cos(2πi/(n−1))) and is 0 at both ends; e.g. n = 5 gives 0, 0.5,
    // 1, 0.5, 0.
    const float s = std::sin((static_cast<float>(i) * pi) / divisor);
    w[i] = s * s;
  }
  return w;
}

float rms_dbfs(std::span<const float> samples) {
  if (samples.empty()) return level_floor_db;
  // Squares are summed in double before the narrowing below.
  double sum = 0.0;
  for (float x : samples) {
    const double d = x;
    sum += d * d;
  }
  const double rms = std::sqrt(sum / static_cast<double>(samples.size()));
  const float narrow = static_cast<float>(rms);
  if (!(narrow > 0.0f)) return level_floor_db;  // also NaN
  const float db = 20.0f * std::log10(narrow);
  if (std::isnan(db) || db < level_floor_db) return level_floor_db;
  return db;
}

std::vector<float> mix_to_mono(std::span<const float> samples, std::uint16_t channels) {
  if (channels <= 1) return std::vector<float>(samples.begin(), samples.end());
  // A trailing partial frame is dropped: 7 stereo samples give 3 mono values.
  const std::size_t frames = samples.size() / channels;
  const float divisor = static_cast<float>(channels);
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    // Starting from −0.0 keeps an all −0.0 frame at −0.0, since 0.0 + −0.0 would give +0.0.
    float sum = -0.0f;
    for (std::size_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
    mono[f] = sum / divisor;
  }
  return mono;
}

std::vector<float> averaged_power_spectrum(std::span<const float> samples, std::size_t n) {
  const std::size_t bins = n / 2 + 1;
  // Too short for one segment: zeros, which also avoids dividing by a segment count of 0 below.
  if (samples.size() < n) return std::vector<float>(bins, 0.0f);

  FftPlan plan(n);
  const std::vector<float> w = hann_window(n);
  double energy = 0.0;
  for (float v : w) energy += static_cast<double>(v) * static_cast<double>(v);
  // Dividing by n · Σw² makes one segment's one-sided bins sum to Σ(x·w)²/Σw², about the mean
  // square of x, by Parseval.
  const double normalisation = static_cast<double>(n) * energy;

  std::vector<double> accumulator(bins, 0.0);
  std::vector<std::complex<float>> buffer(n);
  std::size_t segments = 0;
  // The hop is half a segment: n = 8 over 16 samples starts segments at 0, 4 and 8.
  const std::size_t hop = std::max<std::size_t>(n / 2, 1);
  for (std::size_t start = 0; start + n <= samples.size(); start += hop) {
    for (std::size_t i = 0; i < n; ++i) buffer[i] = {samples[start + i] * w[i], 0.0f};
    plan.forward(buffer);
    for (std::size_t k = 0; k < bins; ++k) {
      const float re = buffer[k].real();
      const float im = buffer[k].imag();
      const float power = re * re + im * im;
      double p = power;
      // Bins 0 and n/2 have no mirror among the discarded negative frequencies, so only the others
      // are doubled.
      if (k != 0 && k != n / 2) p *= 2.0;
      accumulator[k] += p / normalisation;
    }
    ++segments;
  }

  std::vector<float> spectrum(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    spectrum[k] = static_cast<float>(accumulator[k] / static_cast<double>(segments));
  }
  return spectrum;
}

std::optional<float> tone_excess_db(std::span<const float> spectrum, float frequency_hz, std::uint32_t sample_rate) {
  // The bin assumes 16,384-point segments: 1 kHz at 48 kHz gives 341.33, rounded to bin 341.
  const std::size_t b = round_to_index(frequency_hz * 16384.0f / static_cast<float>(sample_rate));
  const std::size_t length = spectrum.size();
  // b + 4 >= length, written so that a saturated b cannot wrap.
  if (b == 0 || b >= length || length - b <= 4) return std::nullopt;

  float peak = 0.0f;
  // The peak spans three bins, so a tone between bin centres still counts.
  for (std::size_t k = b - 1; k <= b + 1; ++k) peak = std::fmax(peak, spectrum[k]);

  const std::size_t first = b >= 8 ? b - 8 : 0;
  const std::size_t last = std::min(b + 8, length - 1);
  std::vector<float> neighbourhood;
  neighbourhood.reserve(14);
  for (std::size_t k = first; k <= last; ++k) {
    if (k + 1 >= b && k <= b + 1) continue;  // b − 1, b, b + 1
    neighbourhood.push_back(spectrum[k]);
  }
  if (neighbourhood.empty()) return std::nullopt;

  // A total order, so that a NaN bin sorts last instead of breaking the sort.
  std::sort(neighbourhood.begin(), neighbourhood.end(), [](float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  // For an even count this takes the upper median: 14 values pick the 8th smallest.
  const float reference = neighbourhood[neighbourhood.size() / 2];
  // Both sides are floored at 1e-20, so zero bins give a finite ratio instead of a log of 0 or a
  // division by 0.
  return 10.0f * std::log10(std::fmax(peak, 1e-20f) / std::fmax(reference, 1e-20f));
}

float a_weighting_db(float frequency_hz) {
  if (!(frequency_hz > 0.0f)) return level_floor_db;
  const double f = frequency_hz;
  const double f2 = f * f;
  // The constants are 20.6², 107.7², 737.9² and 12194² Hz², and the +2.0 is that curve's standard
  // offset.
  const double r = 148693636.0 * f2 * f2 /
                   ((f2 + 424.36) * std::sqrt((f2 + 11599.29) * (f2 + 544496.41)) * (f2 + 148693636.0));
  return static_cast<float>(20.0 * std::log10(r) + 2.0);
}

}  // namespace morlinex::audio::dsp
