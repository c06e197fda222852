#include "audio/dsp/fft.h"

#include <algorithm>
#include <vector>

#include <unsupported/Eigen/FFT>

namespace morlinex::audio::dsp {

struct FftPlan::Engine {
  Eigen::FFT<float> fft;
  std::vector<std::complex<float>> out;  // the library does not transform in place
};

FftPlan::FftPlan(std::size_t n) : n_(n), engine_(std::make_unique<Engine>()) {
  engine_->out.resize(n);
  // The first transform of a length builds its twiddles; do it now, not in the first tick.
  if (n > 0) {
    std::vector<std::complex<float>> zeros(n);
    engine_->fft.fwd(engine_->out.data(), zeros.data(), static_cast<Eigen::Index>(n));
  }
}

FftPlan::~FftPlan() = default;
FftPlan::FftPlan(FftPlan&&) noexcept = default;
FftPlan& FftPlan::operator=(FftPlan&&) noexcept = default;

void FftPlan::forward(std::span<std::complex<float>> data) {
  if (n_ == 0 || data.size() != n_) return;
  engine_->fft.fwd(engine_->out.data(), data.data(), static_cast<Eigen::Index>(n_));
  std::copy(engine_->out.begin(), engine_->out.end(), data.begin());
}

}  // namespace morlinex::audio::dsp
