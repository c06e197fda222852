/*
 * Turns one interleaved block into per-channel levels, a mono waveform envelope and a spectrum.
 * analyse_block measures each channel, mixes whole frames to mono and appends the mix to the
 * AnalysisState history. Only once that history holds N samples is it turned into dB bins, which
 * log_band_spectrum folds into log-spaced bands and dominant_frequency searches from k0 up. The
 * state carries history, plan, k0 and span between calls, so blocks must come in capture order.
 */
#include "audio/engine/frame_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/dsp/helpers.h"
#include "audio/dsp/spectrum.h"
#include "audio/model/frame.h"

namespace morlinex::audio {

namespace {

using dsp::level_floor_db;

// Computes N·20/R through dsp::round_to_index and raises a result of 0 to 1, so the DC bin never
// competes; e.g. N = 4096 and R = 48000 give 1.71, hence bin 2. A very low R can put k0 past the
// last bin, which leaves dominant_frequency no candidate.
std::size_t bin_nearest_20_hz(std::size_t n, std::uint32_t rate) {
  const std::size_t k = dsp::round_to_index(static_cast<float>(n) * 20.0f / static_cast<float>(rate));
  return k == 0 ? 1 : k;
}

float spectrum_span(std::uint32_t rate) {
  // E.g. R = 48000 gives ln(1200) ≈ 7.09; the 40 Hz floor keeps the span at least ln 2 at tiny
  // rates.
  return std::log(std::fmax(static_cast<float>(rate) * 0.5f, 40.0f) / lower_spectrum_edge_hz);
}

struct ChannelLevels {
  float peak_db = level_floor_db;
  float rms_db = level_floor_db;
  float dc_offset = 0.0f;
  std::uint32_t clips = 0;
};

ChannelLevels measure_channel(std::span<const float> block, std::size_t channel, std::size_t channels,
                              std::size_t frames, std::vector<float>& scratch) {
  // scratch is reused for each channel of a block; clearing it keeps each RMS to its own channel's
  // samples.
  scratch.clear();
  float peak = 0.0f;
  double sum = -0.0;
  ChannelLevels levels;
  for (std::size_t f = 0; f < frames; ++f) {
    const float x = block[f * channels + channel];
    scratch.push_back(x);
    peak = std::fmax(peak, std::fabs(x));  // NaN is ignored
    sum += static_cast<double>(x);
    if (std::fabs(x) >= clip_threshold) ++levels.clips;
  }
  levels.peak_db = dsp::amplitude_to_db(peak);
  levels.rms_db = dsp::rms_dbfs(scratch);
  // Zero frames gives 0 instead of dividing by zero.
  levels.dc_offset = frames == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(frames));
  return levels;
}

std::vector<float> block_mono_mix(std::span<const float> block, std::uint16_t raw_channels, std::size_t channels,
                                  std::size_t frames) {
  if (raw_channels <= 1) return std::vector<float>(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(frames));
  return dsp::mix_to_mono(block.first(frames * channels), static_cast<std::uint16_t>(channels));
}

}  // namespace

AnalysisState::AnalysisState(std::size_t fft_size, std::uint32_t sample_rate)
    : n_(fft_size),
      rate_(std::max<std::uint32_t>(sample_rate, 1)),
      plan_(fft_size),
      k0_(bin_nearest_20_hz(fft_size, rate_)),
      span_(spectrum_span(rate_)) {
  history_.reserve(n_ + static_cast<std::size_t>(rate_));
}

void AnalysisState::append_history(std::span<const float> mono) {
  history_.insert(history_.end(), mono.begin(), mono.end());
  // Keeps exactly the newest N; e.g. N = 4096 with 4096 held and 800 appended erases the oldest
  // 800.
  if (history_.size() > n_) history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(n_));
}

std::vector<float> log_band_spectrum(std::span<const float> db, std::size_t fft_size, std::uint32_t sample_rate,
                                     float span) {
  const std::size_t nb = db.size();
  const float n = static_cast<float>(fft_size);
  const float rate = static_cast<float>(sample_rate);
  auto bin = [&](std::size_t j) {
    return dsp::round_to_index(20.0f * std::exp((static_cast<float>(j) * 0.001953125f) * span) * n / rate);
  };
  std::vector<float> bands(model::SPECTRUM_POINTS, level_floor_db);
  std::size_t lower = bin(0);
  for (std::size_t b = 0; b < model::SPECTRUM_POINTS; ++b) {
    const std::size_t upper = bin(b + 1);
    const std::size_t start = std::min(lower, nb);
    // Close low edges can round to the same bin, so each band takes at least one bin and may
    // repeat its neighbour's value. Bands past the last bin get an empty range and stay at the
    // floor.
    const std::size_t end = std::min(std::max(start + 1, upper), nb);
    float best = level_floor_db;
    for (std::size_t k = start; k < end; ++k) best = std::fmax(best, db[k]);
    bands[b] = best;
    lower = upper;
  }
  return bands;
}

float dominant_frequency(std::span<const float> db, std::size_t k0, std::size_t fft_size, std::uint32_t sample_rate) {
  const std::size_t nb = db.size();
  float best = level_floor_db;
  std::size_t index = k0;
  for (std::size_t k = k0; k < nb; ++k) {
    if (db[k] > best) {  // strictly: ties keep the lowest bin, NaN is never taken
      best = db[k];
      index = k;
    }
  }
  if (best <= dominant_threshold_db) return 0.0f;
  float delta = 0.0f;
  if (index > 0 && index + 1 < nb) {
    const float y0 = db[index - 1];
    const float y1 = db[index];
    const float y2 = db[index + 1];
    // The parabola's vertex sits 0.5·(y0 − y2)/d bins from the peak, clamped to half a bin and
    // skipped when d is near zero. E.g. y0 = −10, y1 = −4, y2 = −6 give d = −8 and δ = 0.25, so
    // bin 100 at R = 48000, N = 4096 reads 100.25 × 11.72 ≈ 1174.8 Hz.
    const float d = y0 - 2.0f * y1 + y2;
    if (std::fabs(d) > interpolation_guard) delta = std::clamp(0.5f * (y0 - y2) / d, -0.5f, 0.5f);
  }
  return (static_cast<float>(index) + delta) * static_cast<float>(sample_rate) / static_cast<float>(fft_size);
}

std::vector<float> waveform_envelope(std::span<const float> mono) {
  constexpr std::size_t pairs = model::WAVEFORM_POINTS / 2;
  std::vector<float> waveform(model::WAVEFORM_POINTS, 0.0f);
  const std::size_t frames = mono.size();
  if (frames == 0) return waveform;
  for (std::size_t c = 0; c < pairs; ++c) {
    // Column c spans [c·F/P, (c+1)·F/P) for P pairs and is widened to at least one sample, so with
    // fewer samples than pairs, columns repeat samples.
    const std::size_t s = c * frames / pairs;
    const std::size_t e = std::min(std::max((c + 1) * frames / pairs, s + 1), frames);
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (std::size_t k = s; k < e; ++k) {
      lo = std::fmin(lo, mono[k]);  // NaN is ignored
      hi = std::fmax(hi, mono[k]);
    }
    // An all-NaN column leaves lo at +∞, so its pair stays 0, 0.
    if (std::isfinite(lo)) {
      waveform[2 * c] = lo;
      waveform[2 * c + 1] = hi;
    }
  }
  return waveform;
}

BlockAnalysis analyse_block(AnalysisState& state, std::span<const float> block, std::uint16_t raw_channels) {
  const std::size_t channels = std::max<std::size_t>(raw_channels, 1);
  const std::size_t frames = block.size() / channels;

  BlockAnalysis out;
  out.peak_db.reserve(channels);
  out.rms_db.reserve(channels);
  out.dc_offset.reserve(channels);
  out.clip_counts.reserve(channels);
  std::vector<float> scratch;
  scratch.reserve(frames);
  for (std::size_t c = 0; c < channels; ++c) {
    const ChannelLevels levels = measure_channel(block, c, channels, frames, scratch);
    out.peak_db.push_back(levels.peak_db);
    out.rms_db.push_back(levels.rms_db);
    out.dc_offset.push_back(levels.dc_offset);
    out.clip_counts.push_back(levels.clips);
  }

  const std::vector<float> mono = block_mono_mix(block, raw_channels, channels, frames);
  // Because the history is appended first, the transform runs on the very call that brings it to N
  // samples.
  state.append_history(mono);
  if (state.history().size() < state.fft_size()) {
    out.spectrum.assign(model::SPECTRUM_POINTS, level_floor_db);
    out.dominant_hz = 0.0f;
  } else {
    const std::vector<float> db = dsp::magnitude_spectrum_db(state.history(), state.plan());
    out.spectrum = log_band_spectrum(db, state.fft_size(), state.sample_rate(), state.span());
    out.dominant_hz = dominant_frequency(db, state.k0(), state.fft_size(), state.sample_rate());
  }
  out.waveform = waveform_envelope(mono);
  return out;
}

}  // namespace morlinex::audio
