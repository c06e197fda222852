#pragma once
// The windowed magnitude spectrum of the live analysis.

#include <span>
#include <vector>

#include "audio/dsp/fft.h"

namespace morlinex::audio::dsp {

/// N/2 + 1 bins in dB of the Hann-windowed samples (N = plan.size() = samples.size()),
/// scaled so that a full-scale sine centred on a bin reads about 0 dB; −120 is the floor
/// and stands for a zero or NaN magnitude.
std::vector<float> magnitude_spectrum_db(std::span<const float> samples, FftPlan& plan);

}  // namespace morlinex::audio::dsp
