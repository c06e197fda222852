#include "audio/measure/loopback_tests.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/dsp/correlation.h"
#include "audio/dsp/helpers.h"
#include "audio/engine/test_capture.h"
#include "audio/recorder/click_burst.h"
#include "audio/recorder/playback.h"

namespace morlinex::audio {

namespace {

constexpr float two_pi_20hz = 125.66371f;
constexpr float ln_1000 = 6.9077554f;  // ln(20,000 / 20)
constexpr std::size_t sweep_fft = 4096;
constexpr float click_threshold = 0.5f;
constexpr double click_prominence = 10.0;  // 10 dB in energy

/// Σ x[k]² over [begin, end), or with `differences` Σ (x[k] − x[k − 1])² (begin ≥ 1).
double stretch_energy(std::span<const float> x, std::size_t begin, std::size_t end, bool differences) {
  double sum = 0.0;
  for (std::size_t k = begin; k < end; ++k) {
    const double v = differences ? static_cast<double>(x[k]) - x[k - 1] : x[k];
    sum += v * v;
  }
  return sum;
}

// The correlation ignores level: in plain noise the best of the ~19,000 lags of a 1 ms
// template scores above 0.5 about half the time. A click that was really heard also
// stands out: its `length` samples carry at least 10 dB more energy than the window's
// mean per `length` samples, taken either as they are or as their sample-to-sample
// differences (which keep the 2 kHz click and take hum and other low steady sounds down,
// by 13 dB at 440 Hz). Measured on the simulated machine: noise alone (white, 8 and
// 48 kHz, 0.0001 to 0.01) stays below +1 dB either way; clicks through a loopback reach
// +24 to +26 dB as they are (+14 dB as differences at gain 0.05 under noise of 0.001);
// the default room (clicks at 0.3 over a 440 Hz tone of 0.1) only +3 to +5 dB as they
// are, but +15 dB as differences.
bool stands_out_of_window(std::span<const float> window, std::size_t lag, std::size_t length) {
  for (const bool differences : {false, true}) {
    const std::size_t first = differences ? 1 : 0;
    const double here = stretch_energy(window, lag + first, lag + length, differences);
    const double mean_per_stretch = stretch_energy(window, first, window.size(), differences) /
                                    static_cast<double>(window.size() - first) * static_cast<double>(length - first);
    if (here > 0.0 && here >= click_prominence * mean_per_stretch) return true;
  }
  return false;
}

/// The running capture's rate, read under the engine lock.
AppResult<std::uint32_t> running_capture_rate(AudioEngine& engine) {
  std::scoped_lock lock(engine.lock);
  if (!engine.capture) return std::unexpected(make_app_error(ErrorCode::InvalidInput, "start capture first"));
  return engine.capture->status().sample_rate;
}

/// Plays `signal` (mono, at `rate`) while capturing `seconds`; the playback is stopped
/// and joined before this returns, whatever happened.
AppResult<TestCapture> capture_while_playing(AudioEngine& engine, platform::AudioDevices& devices,
                                             std::string output_id, std::vector<float> signal, std::uint32_t rate,
                                             float seconds) {
  recorder::StreamWorker playback =
      TRY(recorder::start_playback(devices, std::move(output_id), std::move(signal), 1, rate));
  AppResult<TestCapture> captured = capture_for_test(engine, seconds);
  playback.stop();
  return captured;
}

}  // namespace

std::vector<float> sweep_signal(float seconds, std::uint32_t sample_rate) {
  const float rate = static_cast<float>(sample_rate);
  const std::size_t n = dsp::truncate_to_index(seconds * rate);
  const float t_end = std::max(seconds, 0.001f);
  const float k = (two_pi_20hz * t_end) / ln_1000;
  std::vector<float> sweep(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / rate;
    sweep[i] = 0.5f * std::sin(k * (std::exp(t * ln_1000 / t_end) - 1.0f));
  }
  return sweep;
}

model::SweepResult analyse_sweep(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate) {
  const std::vector<float> mono = dsp::mix_to_mono(samples, channels);
  const std::vector<float> power = dsp::averaged_power_spectrum(mono, sweep_fft);
  const float rate = static_cast<float>(sample_rate);
  const float upper = std::min(0.5f * rate, 20000.0f);
  const float span = std::log(upper / 20.0f);

  model::SweepResult result;
  result.note = sweep_note;
  float highest = -std::numeric_limits<float>::infinity();
  for (std::size_t j = 0; j < sweep_points; ++j) {
    const float f = 20.0f * std::exp(static_cast<float>(j) * span / 63.0f);
    const std::size_t bin = std::min(dsp::round_to_index(f * static_cast<float>(sweep_fft) / rate), power.size() - 1);
    const float level = 10.0f * std::log10(std::max(power[bin], 1e-20f));
    result.freqs_hz.push_back(f);
    result.magnitudes_db.push_back(level);
    highest = std::max(highest, level);
  }
  for (float& level : result.magnitudes_db) level -= highest;
  return result;
}

std::vector<float> click_delays_ms(std::span<const float> samples, std::uint16_t channels,
                                   std::uint32_t sample_rate) {
  const std::vector<float> mono = dsp::mix_to_mono(samples, channels);
  const std::vector<float> click = recorder::click_shape(sample_rate);
  const std::size_t spacing = recorder::click_spacing(sample_rate);
  std::vector<float> delays;
  for (std::size_t i = 0; i < latency_clicks; ++i) {
    const std::size_t begin = std::min(i * spacing, mono.size());
    const std::size_t end = std::min((i + 1) * spacing, mono.size());
    const auto window = std::span<const float>(mono).subspan(begin, end - begin);
    const auto match = dsp::best_ncc_lag(window, click, spacing);
    if (!match || !(std::max(match->score, 0.0f) > click_threshold)) continue;
    if (stands_out_of_window(window, match->lag, click.size())) {
      delays.push_back(static_cast<float>(match->lag) / static_cast<float>(sample_rate) * 1000.0f);
    }
  }
  return delays;
}

AppResult<model::LatencyResult> latency_result(std::vector<float> delays_ms) {
  if (delays_ms.empty()) {
    return std::unexpected(make_app_error(
        ErrorCode::Device, "no clicks were detected \u2014 check the output volume and that speakers are used"));
  }
  std::vector<float> sorted = delays_ms;
  std::sort(sorted.begin(), sorted.end());
  model::LatencyResult result;
  result.round_trip_ms = sorted[sorted.size() / 2];
  result.clicks_detected = static_cast<std::uint32_t>(delays_ms.size());
  result.per_click_ms = std::move(delays_ms);
  return result;
}

AppResult<model::SweepResult> run_frequency_sweep(AudioEngine& engine, platform::AudioDevices& devices,
                                                  std::string output_id, float seconds) {
  TRY(check_test_duration(seconds, sweep_max_secs));
  const std::uint32_t rate = TRY(running_capture_rate(engine));
  const TestCapture captured = TRY(
      capture_while_playing(engine, devices, std::move(output_id), sweep_signal(seconds, rate), rate, seconds));
  return analyse_sweep(captured.samples, captured.channels, rate);
}

AppResult<model::LatencyResult> run_round_trip_latency(AudioEngine& engine, platform::AudioDevices& devices,
                                                       std::string output_id) {
  const std::uint32_t rate = TRY(running_capture_rate(engine));
  const TestCapture captured = TRY(capture_while_playing(engine, devices, std::move(output_id),
                                                         recorder::click_burst(latency_clicks, rate), rate,
                                                         latency_capture_secs));
  return latency_result(click_delays_ms(captured.samples, captured.channels, rate));
}

}  // namespace morlinex::audio
