#pragma once
// Finding a short template in a signal by normalised cross-correlation.

#include <cstddef>
#include <optional>
#include <span>

namespace morlinex::audio::dsp {

struct LagMatch {
  std::size_t lag = 0;
  float score = 0.0f;  // in [−1, 1]; −∞ when every lag was silent
};

/// The lowest lag k in 0 … min(len(signal) − len(template), max_lag) with the highest
/// correlation Σ t[m]·s[k+m] / (√Σ s[k+m]² · √Σ t²), sums in double; lags over silence
/// are skipped. None when the signal is not longer than the template or the template
/// is silent.
std::optional<LagMatch> best_ncc_lag(std::span<const float> signal, std::span<const float> templ,
                                     std::size_t max_lag);

}  // namespace morlinex::audio::dsp
