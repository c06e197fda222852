#pragma once
// The two tests that play a signal through an output while the running capture records
// what comes back: the frequency sweep and the round-trip latency. Each plays on a
// worker of its own (not the `player` slot's) and stops and joins it before answering,
// on every path.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/model/tests.h"
#include "error/error.h"
#include "platform/audio_devices.h"

namespace morlinex::audio {

inline constexpr float sweep_max_secs = 20.0f;
inline constexpr float latency_capture_secs = 2.5f;
inline constexpr std::uint32_t latency_clicks = 5;
inline constexpr std::size_t sweep_points = 64;
inline constexpr const char* sweep_note = "Room + speaker + mic combined \u2014 not a calibrated measurement.";

/// run_frequency_sweep: plays a 20 Hz – 20 kHz exponential sweep of `seconds` (at most
/// 20) on `output_id` while capturing as long, and answers the captured magnitude curve.
AppResult<model::SweepResult> run_frequency_sweep(AudioEngine& engine, platform::AudioDevices& devices,
                                                  std::string output_id, float seconds);

/// run_round_trip_latency: plays five clicks 0.4 s apart on `output_id` while capturing
/// 2.5 s, and answers the median delay of the clicks found.
AppResult<model::LatencyResult> run_round_trip_latency(AudioEngine& engine, platform::AudioDevices& devices,
                                                       std::string output_id);

// The steps, exposed for the tests.

/// seconds × rate samples (single precision, truncated) of 0.5 · sin(K (e^(t·ln 1000 / T) − 1)).
std::vector<float> sweep_signal(float seconds, std::uint32_t sample_rate);
/// The 64 levels of the captured sweep at frequencies spaced evenly on a log axis from
/// 20 Hz to min(R / 2, 20 kHz), relative to the highest.
model::SweepResult analyse_sweep(std::span<const float> samples, std::uint16_t channels, std::uint32_t sample_rate);
/// The delay of each click found in its 0.4 s window of the captured mono mix: a match
/// that scores above 0.5 and stands out of the window's level.
std::vector<float> click_delays_ms(std::span<const float> samples, std::uint16_t channels,
                                   std::uint32_t sample_rate);
/// The result of the delays found: the median (the upper middle one for an even count);
/// "DEVICE" when there are none.
AppResult<model::LatencyResult> latency_result(std::vector<float> delays_ms);

}  // namespace morlinex::audio
