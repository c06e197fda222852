/*
 * Windows the first plan.size() samples with Hann, transforms them, and converts each bin's
 * magnitude to dB against half the window sum.
 */
#include "audio/dsp/spectrum.h"

#include <cmath>
#include <complex>

#include "audio/dsp/helpers.h"

namespace morlinex::audio::dsp {

std::vector<float> magnitude_spectrum_db(std::span<const float> samples, FftPlan& plan) {
  const std::size_t n = plan.size();
  const std::vector<float> w = hann_window(n);
  float window_sum = -0.0f;
  for (float v : w) window_sum += v;
  // A unit sine centred on a bin gives a peak magnitude of about Σw/2, so dividing by it reads 0
  // dB.
  const float scale = window_sum * 0.5f;

  std::vector<std::complex<float>> buffer(n);
  // Missing samples stay zero, so a short input is zero-padded.
  for (std::size_t i = 0; i < n && i < samples.size(); ++i) buffer[i] = {samples[i] * w[i], 0.0f};
  plan.forward(buffer);

  std::vector<float> db(n / 2 + 1);
  for (std::size_t k = 0; k < db.size(); ++k) {
    const float m = std::hypot(buffer[k].real(), buffer[k].imag()) / scale;
    db[k] = amplitude_to_db(m);  // NaN is not above 0 either
  }
  return db;
}

}  // namespace morlinex::audio::dsp
