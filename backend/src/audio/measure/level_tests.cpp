/*
 * Turns a captured interleaved buffer into noise-floor, voice-SNR and channel-check results. The
 * noise and voice tests mix to mono first. The noise floor comes from two averaged power spectra,
 * one weighted per bin and one searched for mains tones. The channel check splits by channel and
 * compares the first two by RMS and correlation.
 */
#include "audio/measure/level_tests.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "audio/dsp/helpers.h"
#include "audio/engine/frame_analysis.h"

namespace morlinex::audio {

namespace {

constexpr const char* too_quiet_advice = "Too quiet — raise the input gain.";
constexpr const char* clipping_advice = "Clipping detected — lower the input gain.";

// De-interleaves whole frames only, dropping a trailing partial frame; channels must be at least
// 1.
std::vector<std::vector<float>> split_channels(std::span<const float> samples, std::size_t channels) {
  const std::size_t frames = samples.size() / channels;
  std::vector<std::vector<float>> out(channels);
  for (auto& channel : out) channel.reserve(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) out[c].push_back(samples[f * channels + c]);
  }
  return out;
}

}  // namespace

float a_weighted_level_db(std::span<const float> power, std::uint32_t sample_rate) {
  double sum = 0.0;
  for (std::size_t k = 0; k < power.size(); ++k) {
    // Bin k of a 4096-point spectrum lies at k·R/4096 Hz, matching the size measure_noise_floor
    // passes; e.g. R = 48000 and k = 100 give 1171.875 Hz. Each dB weight becomes the power ratio
    // 10^(dB/10).
    const float frequency = (static_cast<float>(k) * static_cast<float>(sample_rate)) * 0x1p-12f;
    const double weight = std::pow(10.0, static_cast<double>(dsp::a_weighting_db(frequency)) / 10.0);
    sum += static_cast<double>(power[k]) * weight;
  }
  // The negated test also sends zero and NaN sums to the floor, and results below the floor are
  // clamped to it.
  if (!(sum > 0.0)) return dsp::level_floor_db;
  const float level = static_cast<float>(10.0 * std::log10(sum));
  return level < dsp::level_floor_db ? dsp::level_floor_db : level;
}

model::HumResult detect_mains_hum(std::span<const float> power_16k, std::uint32_t sample_rate) {
  // The excess starts at the floor, so a tone must beat it to count. E.g. 50 Hz at 12 dB and 60 Hz
  // at 4 dB give present, 50 Hz, 12 dB; hum is flagged only above 10 dB.
  model::HumResult hum{false, 50.0f, dsp::level_floor_db};
  for (float mains : {50.0f, 60.0f}) {
    const std::optional<float> excess = dsp::tone_excess_db(power_16k, mains, sample_rate);
    if (excess && *excess > hum.excess_db) {  // a tie keeps 50 Hz
      hum = {*excess > 10.0f, mains, *excess};
    }
  }
  return hum;
}

model::NoiseFloorResult measure_noise_floor(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::uint16_t channels, float duration_secs) {
  const std::vector<float> mono = dsp::mix_to_mono(samples, channels);
  model::NoiseFloorResult result;
  // The 4096-point spectrum feeds the A-weighted level, while the 16384-point one gives the hum
  // search bins four times narrower.
  result.a_weighted_dbfs = a_weighted_level_db(dsp::averaged_power_spectrum(mono, 4096), sample_rate);
  result.broadband_dbfs = dsp::rms_dbfs(mono);
  result.hum = detect_mains_hum(dsp::averaged_power_spectrum(mono, 16384), sample_rate);
  result.duration_secs = duration_secs;
  return result;
}

// E.g. 42 dB rates Good, and exactly 50 dB rates Excellent.
model::SnrRating snr_rating(float snr_db) {
  if (snr_db < 20.0f) return model::SnrRating::Poor;
  if (snr_db < 35.0f) return model::SnrRating::Fair;
  if (snr_db < 50.0f) return model::SnrRating::Good;
  return model::SnrRating::Excellent;  // NaN lands here too
}

model::VoiceSnrResult measure_voice_snr(std::span<const float> samples, std::uint16_t channels,
                                        float noise_floor_dbfs) {
  const std::vector<float> mono = dsp::mix_to_mono(samples, channels);
  model::VoiceSnrResult result;
  result.speech_rms_dbfs = dsp::rms_dbfs(mono);
  if (mono.empty()) {
    result.speech_peak_dbfs = dsp::level_floor_db;
    result.clipped = false;
    result.gain_advice = too_quiet_advice;
  } else {
    float peak = 0.0f;
    std::size_t clips = 0;
    for (float x : mono) {
      peak = std::fmax(peak, std::fabs(x));
      if (std::fabs(x) >= clip_threshold) ++clips;
    }
    result.speech_peak_dbfs = dsp::amplitude_to_db(peak);
    // Clipping advice takes precedence; an unclipped peak at or above −18 dB leaves gain_advice at
    // the result's default.
    if (clips != 0) {
      result.clipped = true;
      result.gain_advice = clipping_advice;
    } else {
      result.clipped = false;
      if (result.speech_peak_dbfs < -18.0f) result.gain_advice = too_quiet_advice;
    }
  }
  result.noise_floor_dbfs = noise_floor_dbfs;
  // E.g. speech RMS of −30 dBFS over a floor of −75 gives 45 dB, rated Good.
  result.snr_db = result.speech_rms_dbfs - noise_floor_dbfs;
  result.rating = snr_rating(result.snr_db);
  return result;
}

// Pearson correlation over the shorter length: means first, then centred sums, both in double. An
// empty or constant input gives 0.
float channel_correlation(std::span<const float> a, std::span<const float> b) {
  const std::size_t m = std::min(a.size(), b.size());
  if (m == 0) return 0.0f;
  double sum_a = 0.0;
  double sum_b = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    sum_a += a[i];
    sum_b += b[i];
  }
  const double mean_a = sum_a / static_cast<double>(m);
  const double mean_b = sum_b / static_cast<double>(m);
  double sxy = 0.0;
  double sxx = 0.0;
  double syy = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double x = a[i] - mean_a;
    const double y = b[i] - mean_b;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  if (!(sxx > 0.0) || !(syy > 0.0)) return 0.0f;
  return static_cast<float>(sxy / (std::sqrt(syy) * std::sqrt(sxx)));
}

model::ChannelVerdict channel_verdict(float rms0_db, float rms1_db, float correlation) {
  // One channel below −60 dB while the other is above −40 wins before correlation is looked at;
  // e.g. −70 and −20 is DeadChannel even at correlation 1.
  if ((rms0_db < -60.0f && rms1_db > -40.0f) || (rms0_db > -40.0f && rms1_db < -60.0f)) {
    return model::ChannelVerdict::DeadChannel;
  }
  if (correlation < -0.8f) return model::ChannelVerdict::InvertedPolarity;
  if (correlation > 0.99f) return model::ChannelVerdict::MonoAsStereo;
  // A NaN correlation fails both tests and lands here.
  return model::ChannelVerdict::Ok;
}

model::ChannelCheckResult check_channels(std::span<const float> samples, std::uint16_t channels) {
  const std::size_t n = std::max<std::size_t>(channels, 1);
  const std::vector<std::vector<float>> split = split_channels(samples, n);
  model::ChannelCheckResult result;
  result.channels = channels;
  for (const auto& channel : split) result.per_channel_rms_dbfs.push_back(dsp::rms_dbfs(channel));
  // Every channel gets an RMS, but only the first two are compared; channels is reported as given,
  // even when 0 was split as 1.
  if (channels < 2) {
    result.verdict = model::ChannelVerdict::NotStereo;
    result.correlation = 0.0f;
    return result;
  }
  result.correlation = channel_correlation(split[0], split[1]);
  result.verdict = channel_verdict(result.per_channel_rms_dbfs[0], result.per_channel_rms_dbfs[1], result.correlation);
  return result;
}

}  // namespace morlinex::audio
