#pragma once
// The click train of the round-trip latency test: 2 kHz sine bursts that start at 0.8
// and fade out linearly over about a millisecond, 0.4 s apart.

#include <cstdint>
#include <vector>

namespace morlinex::audio::recorder {

/// 0.4 s in whole samples (single precision, truncated).
std::size_t click_spacing(std::uint32_t sample_rate);
/// ⌊rate / 1000⌋ samples, at least 8.
std::size_t click_length(std::uint32_t sample_rate);

/// One click: click_length(rate) samples.
std::vector<float> click_shape(std::uint32_t sample_rate);

/// count · S + L mono samples holding `count` clicks S samples apart, the first at 0
/// (S the spacing, L the click length): the last click is followed by S samples of silence.
std::vector<float> click_burst(std::uint32_t count, std::uint32_t sample_rate);

}  // namespace morlinex::audio::recorder
