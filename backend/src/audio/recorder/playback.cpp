/*
 * Plays a finished recording on an output device. play_recording copies the recording under its
 * lock, and start_playback runs run_playback on a reporting worker. open_playback finds the
 * device, uses convert_clip to fit the clip to the device's rate and channels, and starts a
 * stream. The stream's callback, fill_playback_block, copies from the converted clip at an atomic
 * position. The thread waits until the callback reaches the end or stop is set, then drops the
 * stream.
 */
#include "audio/recorder/playback.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "audio/dsp/helpers.h"
#include "audio/recorder/sample_conversion.h"
#include "platform/threads.h"

namespace morlinex::audio::recorder {

namespace {

AppError device_error(std::string prefix, const std::string& text) {
  return AppError{ErrorCode::Device, std::move(prefix) + text};
}

// The playback thread's own copy of the clip and its format; devices is only borrowed.
struct PlaybackInputs {
  platform::AudioDevices* devices;
  std::string output_id;
  std::vector<float> clip;
  std::uint16_t channels;
  std::uint32_t sample_rate;
};

/// Steps up to the running stream; a failure is the start-up report.
AppResult<std::unique_ptr<platform::AudioStream>> open_playback(PlaybackInputs& in, PlaybackCursor& cursor) {
  auto device = TRY(find_output_device(*in.devices, in.output_id));
  auto config = device->default_output_config();
  if (!config) return std::unexpected(device_error("no default output format: ", config.error()));

  // The callback receives a copy of cursor. Its samples, position and finished flag are reached
  // through pointers, so the callback and the thread's loop share them.
  cursor.samples = std::make_shared<const std::vector<float>>(
      convert_clip(in.clip, in.sample_rate, in.channels, config->sample_rate, config->channels));
  in.clip = {};  // only the converted clip is needed from here on

  if (!is_handled_format(config->format)) {
    return std::unexpected(AppError{ErrorCode::Unsupported, "output format " +
                                                                std::string(platform::sample_format_name(config->format)) +
                                                                " unsupported"});
  }
  auto stream = device->build_output_stream(
      *config, [cursor](const platform::OutputBlock& block) { fill_playback_block(block, cursor); },
      [](const std::string&) {});  // errors while playing are of no use to anyone
  if (!stream) return std::unexpected(device_error("open playback stream: ", stream.error()));
  if (auto started = (*stream)->play(); !started) {
    return std::unexpected(device_error("start playback: ", started.error()));
  }
  return std::move(*stream);
}

/// The "morlinex-playback" thread.
void run_playback(PlaybackInputs in, OneShotSender<StartupReport> report, const std::atomic<bool>& stop) {
  platform::set_current_thread_name("morlinex-playback");
  PlaybackCursor cursor;
  auto stream = open_playback(in, cursor);
  if (!stream) {
    report.send(std::unexpected(std::move(stream).error()));
    return;
  }
  report.send({});  // nobody waiting any more is no reason to stop
  // If stop was set before the stream started, the wait is skipped. Otherwise the loop sleeps for
  // playback_poll before each check, so a stop can take up to one poll to act.
  if (!stop.load()) {
    while (!cursor.finished->load()) {
      std::this_thread::sleep_for(playback_poll);
      if (stop.load()) break;
    }
  }
  stream->reset();  // the device stops before the clip is released
}

}  // namespace

AppResult<std::unique_ptr<platform::AudioDevice>> find_output_device(platform::AudioDevices& devices,
                                                                     std::string_view id) {
  // Unlike the input search, an empty id still scans the listing, where it matches only a device
  // whose id is empty, before falling back to the default output.
  if (auto outputs = devices.output_devices()) {
    for (auto& device : *outputs) {
      auto device_id = device->id();
      if (device_id && *device_id == id) return std::move(device);
    }
  }
  if (auto fallback = devices.default_output_device()) return fallback;
  return std::unexpected(make_app_error(ErrorCode::Device, "no output device is available"));
}

std::vector<float> convert_clip(std::span<const float> clip, std::uint32_t clip_rate, std::uint16_t clip_channels,
                                std::uint32_t device_rate, std::uint16_t device_channels) {
  // Channel counts of 0 count as 1. A trailing partial frame is ignored because m rounds down.
  const std::size_t c = std::max<std::uint16_t>(clip_channels, 1);
  const std::size_t q = std::max<std::uint16_t>(device_channels, 1);
  const std::size_t m = clip.size() / c;
  if (m == 0) return {};
  const double ratio = static_cast<double>(clip_rate) / static_cast<double>(device_rate);
  // For example, 44,100 frames at 44,100 Hz played on a 48,000 Hz device give a ratio of 0.91875
  // and 48,000 output frames.
  const std::uint64_t out_frames = dsp::saturating_count(static_cast<double>(m) / ratio);

  std::vector<float> out;
  out.reserve(out_frames * q);
  for (std::uint64_t k = 0; k < out_frames; ++k) {
    const double x = static_cast<double>(k) * ratio;
    // Both neighbours are clamped to the last source frame, so near the end that frame repeats
    // instead of being read past.
    const std::size_t i0 = std::min<std::size_t>(dsp::saturating_count(x), m - 1);
    const std::size_t i1 = std::min(i0 + 1, m - 1);
    const auto t = static_cast<float>(x - static_cast<double>(i0));
    const float* a = &clip[i0 * c];
    const float* b = &clip[i1 * c];
    for (std::size_t ch = 0; ch < q; ++ch) {
      // Output channel ch takes source channel ch, or the last source channel if there are fewer.
      // So mono fills every device channel, and stereo played on mono keeps only the first
      // channel.
      const std::size_t s = std::min(ch, c - 1);
      // On a source frame exactly, its own sample: a NaN or an infinity in the frame
      // after must not spoil it through (b − a) × 0.
      out.push_back(t == 0.0f ? a[s] : (b[s] - a[s]) * t + a[s]);
    }
  }
  return out;
}

void fill_playback_block(const platform::OutputBlock& block, const PlaybackCursor& cursor) {
  with_handled_format(block.format, [&]<platform::SampleFormat F>() {
    const auto out = block.as<F>();
    const std::vector<float>& samples = *cursor.samples;
    // fetch_add reserves this block's positions in one step. The position counts interleaved
    // device samples, which matches the converted clip's layout.
    const std::uint64_t first = cursor.cursor->fetch_add(out.size());
    bool past_end = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::uint64_t at = first + i;
      if (at < samples.size()) {
        out[i] = to_output_sample<F>(samples[at]);
      } else {
        out[i] = output_silence<F>();
        past_end = true;
      }
    }
    // Set as soon as any position in this block falls past the end of the clip.
    if (past_end) cursor.finished->exchange(true);
  });
}

AppResult<StreamWorker> start_playback(platform::AudioDevices& devices, std::string output_id,
                                       std::vector<float> clip, std::uint16_t channels, std::uint32_t sample_rate) {
  PlaybackInputs inputs{&devices, std::move(output_id), std::move(clip), channels,
                        std::max<std::uint32_t>(sample_rate, 1)};
  return start_reporting_worker(
      "spawn playback", "playback failed to start",
      [inputs = std::move(inputs)](OneShotSender<StartupReport> report, const std::atomic<bool>& stop) mutable {
        run_playback(std::move(inputs), std::move(report), stop);
      });
}

AppResult<void> play_recording(RecordingSlot& recording, WorkerSlot& player, platform::AudioDevices& devices,
                               std::string output_id) {
  std::vector<float> samples;
  std::uint32_t rate = 1;
  std::uint16_t channels = 1;
  {
    // The samples are copied, so playback works on its own copy and the lock is released before
    // any device is opened.
    std::scoped_lock lock(recording.lock);
    if (!recording.recording) {
      return std::unexpected(make_app_error(ErrorCode::InvalidInput, "record something before playing"));
    }
    samples = recording.recording->samples;
    rate = recording.recording->sample_rate;
    channels = recording.recording->channels;
  }
  StreamWorker worker = TRY(start_playback(devices, std::move(output_id), std::move(samples), channels, rate));
  // The player slot changes only after start_playback has produced a worker.
  replace_worker(player, std::move(worker));
  return {};
}

}  // namespace morlinex::audio::recorder
