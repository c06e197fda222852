#pragma once
// Clip playback on an output endpoint: a "morlinex-playback" thread converts the clip
// once to the device's rate (linear interpolation) and channel count, starts an output
// stream whose callback copies it out in the device's sample format, and ends about
// 20 ms after the clip has been handed over, or when it is stopped.
//
//   auto worker = TRY(start_playback(devices, output_id, std::move(clip), channels, rate));
//   ... the clip plays ...
//   worker.stop();   // or drop it
//
// Users: play_recording (the `player` slot) and the sweep and latency tests, which keep
// a worker of their own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/recorder/recording.h"
#include "audio/recorder/stream_worker.h"
#include "error/error.h"
#include "platform/audio_devices.h"

namespace morlinex::audio::recorder {

inline constexpr std::chrono::milliseconds playback_poll{20};

/// The output device whose endpoint id is exactly `id`, else the default output device;
/// "DEVICE" "no output device is available" when there is neither. A listing that
/// fails, and devices whose id cannot be read, are passed over.
AppResult<std::unique_ptr<platform::AudioDevice>> find_output_device(platform::AudioDevices& devices,
                                                                     std::string_view id);

/// Plays the interleaved clip (at least one channel, a rate of at least 1 Hz) on the
/// output `output_id`. Returns once the output stream runs, with the thread's failure,
/// or after five seconds with "DEVICE" "playback failed to start".
AppResult<StreamWorker> start_playback(platform::AudioDevices& devices, std::string output_id,
                                       std::vector<float> clip, std::uint16_t channels, std::uint32_t sample_rate);

/// play_recording: plays a copy of the last recording through `output_id`, then stops
/// the playback in progress, if any, and keeps the new one in the `player` slot.
AppResult<void> play_recording(RecordingSlot& recording, WorkerSlot& player, platform::AudioDevices& devices,
                               std::string output_id);

/// The clip at the device's rate and channel count: frame k reads the source at
/// k × rate / device rate, between its two neighbouring frames; device channel c plays
/// source channel min(c, channels − 1). Empty when the clip has no whole frame.
std::vector<float> convert_clip(std::span<const float> clip, std::uint32_t clip_rate, std::uint16_t clip_channels,
                                std::uint32_t device_rate, std::uint16_t device_channels);

/// What the output callback reads: the converted clip and the index of the next sample,
/// which keeps counting past the end.
struct PlaybackCursor {
  std::shared_ptr<const std::vector<float>> samples;
  std::shared_ptr<std::atomic<std::uint64_t>> cursor = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};

/// Fills one device buffer from the cursor in the block's format (one of "i16", "i32",
/// "u16", "f32"); slots past the end get silence and mark the cursor finished.
void fill_playback_block(const platform::OutputBlock& block, const PlaybackCursor& cursor);

}  // namespace morlinex::audio::recorder
