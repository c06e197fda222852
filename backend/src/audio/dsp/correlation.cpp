/*
 * Slides a template over a signal and keeps the earliest lag with the highest normalised
 * correlation. The template's norm is computed once, and each window's energy is computed again
 * for every lag.
 */
#include "audio/dsp/correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace morlinex::audio::dsp {

std::optional<LagMatch> best_ncc_lag(std::span<const float> signal, std::span<const float> templ,
                                     std::size_t max_lag) {
  if (signal.size() <= templ.size()) return std::nullopt;
  double template_energy = 0.0;
  for (float t : templ) template_energy += static_cast<double>(t) * t;
  if (template_energy <= 0.0) return std::nullopt;
  const double template_norm = std::sqrt(template_energy);

  LagMatch best{0, -std::numeric_limits<float>::infinity()};
  // Example: a signal of 10, a template of 4 and max_lag 100 give last = 6, so lags 0 … 6 are
  // tried.
  const std::size_t last = std::min(signal.size() - templ.size(), max_lag);
  for (std::size_t k = 0; k <= last; ++k) {
    double product = 0.0;
    double energy = 0.0;
    for (std::size_t m = 0; m < templ.size(); ++m) {
      const double s = signal[k + m];
      product += static_cast<double>(templ[m]) * s;
      energy += s * s;
    }
    // A silent window would divide by zero, so it is skipped; if every window is silent, the −∞
    // starting score is returned.
    if (energy <= 0.0) continue;
    const auto score = static_cast<float>(product / (std::sqrt(energy) * template_norm));
    if (score > best.score) best = LagMatch{k, score};  // a tie keeps the earlier lag
  }
  return best;
}

}  // namespace morlinex::audio::dsp
