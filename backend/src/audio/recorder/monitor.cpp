/*
 * Runs input monitoring. open_monitor picks the devices, builds one shared MonitorBuffer and two
 * streams whose callbacks feed and drain it, and starts both. run_monitor reports the outcome and
 * after that only waits for the stop flag. feed_monitor converts an input block to floats outside
 * the buffer's lock and pushes its mono mix under the lock. drain_monitor pulls interpolated
 * values under the same lock and converts them outside it. spawn_monitor checks the delay, copies
 * the capture's device id and runs all of this on a worker placed in the monitor slot.
 */
#include "audio/recorder/monitor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <thread>

#include "audio/recorder/playback.h"
#include "audio/dsp/helpers.h"
#include "audio/recorder/sample_conversion.h"
#include "platform/threads.h"

namespace morlinex::audio::recorder {

namespace {

AppError device_error(std::string prefix, const std::string& text) {
  return AppError{ErrorCode::Device, std::move(prefix) + text};
}

AppError unsupported_format(std::string_view side, platform::SampleFormat format) {
  return AppError{ErrorCode::Unsupported, "monitor " + std::string(side) + " format " +
                                              std::string(platform::sample_format_name(format)) + " unsupported"};
}

/// The first input device whose id is exactly `id`; else (also for an empty id or a
/// listing that fails) the default input device.
AppResult<std::unique_ptr<platform::AudioDevice>> find_input_device(platform::AudioDevices& devices,
                                                                    std::string_view id) {
  // An empty id skips the listing and goes straight to the default device.
  if (!id.empty()) {
    if (auto inputs = devices.input_devices()) {
      for (auto& device : *inputs) {
        auto device_id = device->id();
        // Moves the matching device out of the listing; the remaining devices are dropped with the
        // listing.
        if (device_id && *device_id == id) return std::move(device);
      }
    }
  }
  if (auto fallback = devices.default_input_device()) return fallback;
  return std::unexpected(make_app_error(ErrorCode::Device, "no capture device is available"));
}

// The monitor thread's own copy of its arguments. devices is only borrowed, so it must outlive the
// thread.
struct MonitorInputs {
  platform::AudioDevices* devices;
  std::string input_id;
  std::string output_id;
  std::uint32_t delay_ms;
  float volume;
};

/// The two running streams; the input goes first when they are dropped.
struct MonitorStreams {
  std::unique_ptr<platform::AudioStream> input;
  std::unique_ptr<platform::AudioStream> output;
  MonitorStreams() = default;
  MonitorStreams(MonitorStreams&&) = default;
  MonitorStreams& operator=(MonitorStreams&&) = default;
  // Without these resets the members would be destroyed in reverse order, output first. Resetting
  // them here stops the input, which fills the buffer, before the output.
  ~MonitorStreams() {
    input.reset();
    output.reset();
  }
};

// Any early return drops streams, which closes a stream that was already built. The output format
// is checked only after the input stream exists, so an unsupported output still opens and then
// closes the input. Each callback holds its own copy of the buffer pointer and its own mutable
// scratch vector.
AppResult<MonitorStreams> open_monitor(const MonitorInputs& in) {
  auto input_device = TRY(find_input_device(*in.devices, in.input_id));
  auto output_device = TRY(find_output_device(*in.devices, in.output_id));
  auto input_config = input_device->default_input_config();
  if (!input_config) return std::unexpected(device_error("input format: ", input_config.error()));
  auto output_config = output_device->default_output_config();
  if (!output_config) return std::unexpected(device_error("output format: ", output_config.error()));

  auto buffer = std::make_shared<MonitorBuffer>(in.delay_ms, input_config->sample_rate, output_config->sample_rate,
                                                in.volume);
  MonitorStreams streams;

  if (!is_handled_format(input_config->format)) return std::unexpected(unsupported_format("input", input_config->format));
  const std::uint16_t input_channels = input_config->channels;
  auto input = input_device->build_input_stream(
      *input_config,
      [buffer, input_channels, scratch = std::vector<float>()](const platform::InputBlock& block) mutable {
        feed_monitor(*buffer, block, input_channels, scratch);
      },
      [](const std::string&) {});  // errors while monitoring are discarded
  if (!input) return std::unexpected(device_error("monitor input: ", input.error()));
  streams.input = std::move(*input);

  if (!is_handled_format(output_config->format)) {
    return std::unexpected(unsupported_format("output", output_config->format));
  }
  const std::uint16_t output_channels = output_config->channels;
  auto output = output_device->build_output_stream(
      *output_config,
      [buffer, output_channels, scratch = std::vector<float>()](const platform::OutputBlock& block) mutable {
        drain_monitor(*buffer, block, output_channels, scratch);
      },
      [](const std::string&) {});
  if (!output) return std::unexpected(device_error("monitor output: ", output.error()));
  streams.output = std::move(*output);

  // Neither stream plays until both are built, and the input starts before the output.
  if (auto started = streams.input->play(); !started) {
    return std::unexpected(device_error("start input: ", started.error()));
  }
  if (auto started = streams.output->play(); !started) {
    return std::unexpected(device_error("start output: ", started.error()));
  }
  return streams;
}

/// The "morlinex-monitor" thread: it only starts, waits and stops; the streams' own
/// threads do the work.
void run_monitor(const MonitorInputs& in, OneShotSender<StartupReport> report, const std::atomic<bool>& stop) {
  platform::set_current_thread_name("morlinex-monitor");
  // The callbacks share the buffer: it goes with the second stream.
  auto streams = open_monitor(in);
  if (!streams) {
    report.send(std::unexpected(std::move(streams).error()));
    return;
  }
  // Success is reported only once both streams play. The streams belong to this frame, so they
  // stop when the loop sees stop, which it checks every monitor_poll.
  report.send({});
  while (!stop.load()) std::this_thread::sleep_for(monitor_poll);
}

}  // namespace

// --- the queue -------------------------------------------------------------------------

SampleQueue::SampleQueue(std::size_t capacity) {
  // The ring is at least 16 long and a power of two, so & mask_ wraps any index. For example, a
  // capacity of 100 gives 128 slots and a mask of 127.
  ring_.assign(std::bit_ceil(std::max<std::size_t>(capacity, 16)), 0.0f);
  mask_ = ring_.size() - 1;
}

void SampleQueue::push_back(float v) {
  if (size_ == ring_.size()) grow();
  ring_[(head_ + size_) & mask_] = v;
  ++size_;
}

void SampleQueue::drop_front(std::size_t n) {
  n = std::min(n, size_);
  head_ = (head_ + n) & mask_;
  size_ -= n;
}

void SampleQueue::grow() {
  std::vector<float> bigger(ring_.size() * 2);
  // Copies in logical order, so the oldest sample lands at index 0 and head_ restarts there.
  // Doubling keeps the length a power of two.
  for (std::size_t i = 0; i < size_; ++i) bigger[i] = (*this)[i];
  ring_ = std::move(bigger);
  mask_ = ring_.size() - 1;
  head_ = 0;
}

// --- the buffer ------------------------------------------------------------------------

std::uint64_t monitor_prefill(std::uint32_t delay_ms, std::uint32_t input_rate) {
  // For example, 250 ms at 48,000 Hz gives 0.25 × 48,000 = 12,000 samples.
  return dsp::saturating_count(static_cast<double>(delay_ms) / 1000.0 * static_cast<double>(input_rate));
}

// step_ is the number of input samples per output frame: 48,000 Hz in and 44,100 Hz out gives
// about 1.088. max_len_ allows one second of input beyond the delay.
MonitorBuffer::MonitorBuffer(std::uint32_t delay_ms, std::uint32_t input_rate, std::uint32_t output_rate,
                             float volume)
    : step_(static_cast<double>(input_rate) / static_cast<double>(output_rate)),
      max_len_(monitor_prefill(delay_ms, input_rate) + input_rate),
      volume_(std::fmin(std::fmax(volume, 0.0f), max_monitor_volume)) {
  const std::uint64_t prefill = monitor_prefill(delay_ms, input_rate);
  // Room for the longest queue and a generous input block beside it.
  queue_ = SampleQueue(max_len_ + 16384);
  // The condition i <= prefill pushes P + 1 zeros, so even a zero delay leaves one sample. The
  // output stays silent until input adds a second one.
  for (std::uint64_t i = 0; i <= prefill; ++i) queue_.push_back(0.0f);
}

void MonitorBuffer::push_input(std::span<const float> interleaved, std::uint16_t channels) {
  // A channel count of 0 counts as 1. For example, the stereo pair 0.2, 0.4 becomes 0.3.
  const std::size_t n = std::max<std::uint16_t>(channels, 1);
  for (std::size_t at = 0; at < interleaved.size(); at += n) {
    const std::size_t end = std::min(at + n, interleaved.size());
    float sum = 0.0f;
    for (std::size_t k = at; k < end; ++k) sum += interleaved[k];
    queue_.push_back(sum / static_cast<float>(n));
  }
  if (queue_.size() > max_len_) {
    // The oldest samples go: the delay shortens again when the input runs ahead.
    const std::size_t excess = queue_.size() - max_len_;
    queue_.drop_front(excess);
    // read_pos_ is measured from the front of the queue, so it moves back by the number of samples
    // dropped, stopping at 0.
    read_pos_ = std::max(read_pos_ - static_cast<double>(excess), 0.0);
  }
}

void MonitorBuffer::pull_output(std::span<float> values) {
  const std::size_t length = queue_.size();
  for (float& value : values) {
    const std::uint64_t i = dsp::saturating_count(read_pos_);
    // Interpolation needs samples i and i + 1. For example, at read_pos_ 2.25 with 0.4 and 0.8
    // there, the value is 0.4 + 0.4 × 0.25 = 0.5 before the volume is applied.
    if (i < length && i + 1 < length) {
      const float a = queue_[i];
      const float b = queue_[i + 1];
      const auto t = static_cast<float>(read_pos_ - static_cast<double>(i));
      value = ((b - a) * t + a) * volume_;
      read_pos_ += step_;
    } else {
      value = 0.0f;  // an underrun waits at its position
    }
  }
  // Samples wholly behind the read position are dropped and only the fraction remains. For
  // example, a position of 3.7 drops three samples and leaves 0.7.
  const std::uint64_t whole = dsp::saturating_count(read_pos_);
  if (whole > 0) {
    queue_.drop_front(std::min<std::uint64_t>(whole, length));
    read_pos_ -= static_cast<double>(whole);
  }
}

void feed_monitor(MonitorBuffer& buffer, const platform::InputBlock& block, std::uint16_t channels,
                  std::vector<float>& scratch) {
  // The conversion runs before the lock is taken, so the output callback waits only for the push.
  scratch.clear();
  with_handled_format(block.format, [&]<platform::SampleFormat F>() {
    for (auto x : block.as<F>()) scratch.push_back(from_input_sample<F>(x));
  });
  std::scoped_lock lock(buffer.lock);
  buffer.push_input(scratch, channels);
}

void drain_monitor(MonitorBuffer& buffer, const platform::OutputBlock& block, std::uint16_t channels,
                   std::vector<float>& scratch) {
  const std::size_t per_frame = std::max<std::uint16_t>(channels, 1);
  // One value per frame, rounded up: 7 samples on 2 channels need 4 values.
  scratch.resize((block.samples + per_frame - 1) / per_frame);
  {
    std::scoped_lock lock(buffer.lock);
    buffer.pull_output(scratch);
  }
  with_handled_format(block.format, [&]<platform::SampleFormat F>() {
    const auto out = block.as<F>();
    // Every channel of a frame gets the same mono value.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = to_output_sample<F>(scratch[i / per_frame]);
  });
}

// --- the command -----------------------------------------------------------------------

AppResult<void> check_monitor_delay(std::uint32_t delay_ms) {
  // A delay of exactly 2,000 ms is accepted.
  if (delay_ms > max_monitor_delay_ms) {
    return std::unexpected(make_app_error(ErrorCode::InvalidInput, "delay must be 0\u20132000 ms"));
  }
  return {};
}

AppResult<void> spawn_monitor(AudioEngine& engine, WorkerSlot& monitor, platform::AudioDevices& devices,
                              std::string output_id, std::uint32_t delay_ms, float volume) {
  TRY(check_monitor_delay(delay_ms));
  // input_id stays empty when there is no capture, and find_input_device then takes the default
  // input.
  std::string input_id;
  {
    std::scoped_lock lock(engine.lock);
    if (engine.capture) input_id = engine.capture->status().device_id;
  }
  MonitorInputs inputs{&devices, std::move(input_id), std::move(output_id), delay_ms, volume};
  StreamWorker worker = TRY(start_reporting_worker(
      "spawn monitor", "monitor failed to start",
      [inputs = std::move(inputs)](OneShotSender<StartupReport> report, const std::atomic<bool>& stop) {
        run_monitor(inputs, std::move(report), stop);
      }));
  // The new monitor runs before the old one stops, so both play for a moment.
  replace_worker(monitor, std::move(worker));
  return {};
}

}  // namespace morlinex::audio::recorder
