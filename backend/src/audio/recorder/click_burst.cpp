/*
 * Synthesises the latency-test click train from the sample rate alone. click_burst takes the
 * spacing from click_spacing and one click from click_shape, then copies that click into a zeroed
 * buffer at every multiple of the spacing.
 */
#include "audio/recorder/click_burst.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/helpers.h"

namespace morlinex::audio::recorder {

namespace {
constexpr float two_pi_2khz = 12566.371f;
constexpr float click_amplitude = 0.8f;
}  // namespace

std::size_t click_spacing(std::uint32_t sample_rate) {
  // At 48,000 Hz this is 19,200 samples and click_length gives 48, so click_burst(3, 48000)
  // returns 3 · 19,200 + 48 = 57,648 samples.
  return dsp::truncate_to_index(0.4f * static_cast<float>(sample_rate));
}

// Below 8,000 Hz the floor applies: 4,000 Hz would give 4 and is raised to 8.
std::size_t click_length(std::uint32_t sample_rate) { return std::max<std::size_t>(sample_rate / 1000, 8); }

std::vector<float> click_shape(std::uint32_t sample_rate) {
  const std::size_t length = click_length(sample_rate);
  std::vector<float> click(length);
  for (std::size_t j = 0; j < length; ++j) {
    const float fj = static_cast<float>(j);
    // A linear ramp from 0.8 at j = 0 down to 0.8 / length at the last sample; the sine term is 0
    // at j = 0, so each click begins at zero.
    const float fade = (1.0f - fj / static_cast<float>(length)) * click_amplitude;
    click[j] = std::sin(fj * two_pi_2khz / static_cast<float>(sample_rate)) * fade;
  }
  return click;
}

std::vector<float> click_burst(std::uint32_t count, std::uint32_t sample_rate) {
  const std::size_t spacing = click_spacing(sample_rate);
  const std::vector<float> click = click_shape(sample_rate);
  std::vector<float> train(count * spacing + click.size(), 0.0f);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy(click.begin(), click.end(), train.begin() + static_cast<std::ptrdiff_t>(i * spacing));
  }
  return train;
}

}  // namespace morlinex::audio::recorder
