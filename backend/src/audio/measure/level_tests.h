#pragma once
// The three level tests, as computations over captured samples. The commands borrow the
// samples from the running capture (capture_for_test) and call these.

#include <cstdint>
#include <span>

#include "audio/model/tests.h"

namespace morlinex::audio {

inline constexpr float level_test_max_secs = 30.0f;

/// A-weighted and broadband level of the mono mix, and mains hum at 50 and 60 Hz.
model::NoiseFloorResult measure_noise_floor(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::uint16_t channels, float duration_secs);

/// Speech level, peak, clipping and gain advice of the mono mix, against a noise floor
/// the front end measured before.
model::VoiceSnrResult measure_voice_snr(std::span<const float> samples, std::uint16_t channels,
                                        float noise_floor_dbfs);

/// Per-channel level and, for two or more channels, a verdict on channels 0 and 1.
model::ChannelCheckResult check_channels(std::span<const float> samples, std::uint16_t channels);

// The steps, exposed for the tests.

/// 10 · log10 of the A-weighted sum of a 4,096-point power spectrum; −120 when not above 0.
float a_weighted_level_db(std::span<const float> power, std::uint32_t sample_rate);
model::HumResult detect_mains_hum(std::span<const float> power_16k, std::uint32_t sample_rate);
/// Pearson correlation of the first min(len) samples of two channels, in double; 0 when
/// either has no variance.
float channel_correlation(std::span<const float> a, std::span<const float> b);
model::ChannelVerdict channel_verdict(float rms0_db, float rms1_db, float correlation);
model::SnrRating snr_rating(float snr_db);

}  // namespace morlinex::audio
