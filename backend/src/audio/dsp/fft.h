#pragma once
// The one forward FFT the audio tester uses. Only this file and its .cpp know which
// library computes it, so it can be swapped without touching the analysis.

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace morlinex::audio::dsp {

/// A planned forward complex transform of one length, single precision.
class FftPlan {
 public:
  explicit FftPlan(std::size_t n);
  ~FftPlan();
  FftPlan(FftPlan&&) noexcept;
  FftPlan& operator=(FftPlan&&) noexcept;

  std::size_t size() const { return n_; }

  /// X_k = Σ x_i · e^(−2πjki/n), unscaled, in place. `data` holds size() values.
  void forward(std::span<std::complex<float>> data);

 private:
  struct Engine;
  std::size_t n_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace morlinex::audio::dsp
