#pragma once
// The recorder: a tap in the running capture's engine state that the engine thread
// fills (up to ten minutes), and the last stopped recording, kept in memory for the
// exports and for playback until the next recording replaces it.
//
// Lock order: the engine lock, then the capture's engine-state lock, nested, for the
// few steps that touch the tap; the `recording` slot's lock alone, after both are
// released. The summary is computed with no lock held.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/model/recording.h"
#include "error/error.h"

namespace morlinex::audio::recorder {

inline constexpr float max_recording_secs = 600.0f;
inline constexpr std::size_t waveform_buckets = 1000;

/// The last stopped recording.
struct Recording {
  std::vector<float> samples;  // interleaved, nominally in [-1, 1]
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

/// The `recording` slot of AppState: at most one recording.
struct RecordingSlot {
  std::mutex lock;
  std::optional<Recording> recording;
};

/// start_recording: (re)opens the tap of the running capture for `max_seconds` (at most
/// 600) of audio; a recording in progress is thrown away.
AppResult<void> start_recording(AudioEngine& engine, float max_seconds);

/// stop_recording: closes the tap, keeps its audio as the last recording and answers
/// its summary.
AppResult<model::RecordingSummary> stop_recording(AudioEngine& engine, RecordingSlot& slot);

/// is_recording: whether the running capture has an open tap.
bool is_recording(AudioEngine& engine);

/// The summary of interleaved samples: duration, peak and 1,000 min/max pairs of the
/// mono mix.
model::RecordingSummary summarise_recording(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::uint16_t channels, std::uint16_t bit_depth);

/// 2,000 values: the minimum and maximum of each of 1,000 buckets of the mono samples,
/// NaN skipped; a bucket holds at least one sample, and all-NaN buckets stay 0, 0.
std::vector<float> waveform_envelope(std::span<const float> mono);

/// The largest absolute sample (NaN skipped) in dBFS, floor −120.
float peak_dbfs(std::span<const float> samples);

}  // namespace morlinex::audio::recorder
