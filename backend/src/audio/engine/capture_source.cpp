/*
 * Opens a shared-mode input stream on a chosen or default device and wraps it as a CaptureSource
 * for the engine thread. open_capture_source picks the device and reads its default input config.
 * It sizes a sample ring from that config, gives the producer end to a format-specific data
 * callback, and gives the consumer end to DeviceCaptureSource. One StreamErrorSlot is shared by
 * the stream's error callback and take_error. The stream is attached to the source only after play
 * succeeds. Build and start failures go through capture_error_to_app_error, which turns refused
 * microphone access into PERMISSION_DENIED.
 */
#include "audio/engine/capture_source.h"

#include <algorithm>
#include <array>

namespace morlinex::audio {

namespace {

using platform::SampleFormat;

// The engine-side view of one running stream: the device's callback pushes converted samples into
// the ring, and read_frames pops them on the engine thread.
class DeviceCaptureSource final : public CaptureSource {
 public:
  // The stream is not passed in here. It is built after the source exists, with an error callback
  // sharing `errors`, and is attached only once it has started.
  DeviceCaptureSource(std::string name, RingConsumer consumer, std::shared_ptr<StreamErrorSlot> errors,
                      std::uint32_t sample_rate, std::uint16_t channels, std::uint16_t bit_depth)
      : name_(std::move(name)),
        errors_(std::move(errors)),
        consumer_(std::move(consumer)),
        sample_rate_(sample_rate),
        channels_(channels),
        bit_depth_(bit_depth) {}

  void attach(std::unique_ptr<platform::AudioStream> stream) { stream_ = std::move(stream); }

  std::uint16_t channels() const override { return channels_; }
  std::uint32_t sample_rate() const override { return sample_rate_; }
  std::uint16_t bit_depth() const override { return bit_depth_; }
  std::string_view device_name() const override { return name_; }

  void read_frames(std::vector<float>& buffer, std::size_t n) override {
    // Clamping to 1 means a zero channel count still reads n samples. For example, 2 channels and
    // n = 800 ask the ring for 1600 samples in 2-sample frames.
    const std::size_t frame = std::max<std::size_t>(channels_, 1);
    consumer_.pop_into(buffer, n * frame, frame);
  }

  std::optional<std::string> take_error() override {
    std::scoped_lock lock(errors_->lock);
    // Exchanging with nullopt leaves the slot empty, so each stored error is handed out once.
    return std::exchange(errors_->text, std::nullopt);
  }

 private:
  // Destroyed in reverse order: the stream (and with it the producer) goes first, then
  // the consumer side of the ring, the error slot and the name.
  std::string name_;
  std::shared_ptr<StreamErrorSlot> errors_;
  RingConsumer consumer_;
  std::unique_ptr<platform::AudioStream> stream_;
  std::uint32_t sample_rate_;
  std::uint16_t channels_;
  std::uint16_t bit_depth_;
};

/// The capture device with this endpoint id, else the default one; null when neither.
std::unique_ptr<platform::AudioDevice> choose_capture_device(platform::AudioDevices& devices,
                                                             std::string_view device_id) {
  // An empty id skips listing altogether and goes straight to the default device.
  if (!device_id.empty()) {
    // If listing the inputs yields nothing, the lookup falls through to the default device.
    if (auto listed = devices.input_devices()) {
      for (auto& device : *listed) {
        auto id = device->id();
        // Devices that report no id are skipped, and the first matching device is returned.
        if (id && *id == device_id) return std::move(device);
      }
    }
  }
  // An id that matched nothing also ends here; the result is null when there is no default input
  // either.
  return devices.default_input_device();
}

// Turns the runtime format into a template instantiation. Its cases are the same six formats
// is_capture_format accepts, so the two switches must change together.
AppResult<platform::InputCallback> data_callback_for(SampleFormat format, RingProducer producer,
                                                     std::uint16_t channels) {
  switch (format) {
    case SampleFormat::I8: return capture_data_callback<SampleFormat::I8>(std::move(producer), channels);
    case SampleFormat::I16: return capture_data_callback<SampleFormat::I16>(std::move(producer), channels);
    case SampleFormat::I32: return capture_data_callback<SampleFormat::I32>(std::move(producer), channels);
    case SampleFormat::U8: return capture_data_callback<SampleFormat::U8>(std::move(producer), channels);
    case SampleFormat::U16: return capture_data_callback<SampleFormat::U16>(std::move(producer), channels);
    case SampleFormat::F32: return capture_data_callback<SampleFormat::F32>(std::move(producer), channels);
    // Any other format fails with Unsupported, naming the format, before any stream is built.
    default:
      return std::unexpected(AppError{ErrorCode::Unsupported, "capture sample format " +
                                                                  std::string(platform::sample_format_name(format)) +
                                                                  " is not supported"});
  }
}

}  // namespace

bool is_capture_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::U16:
    case SampleFormat::F32:
      return true;
    default:
      return false;
  }
}

AppError capture_error_to_app_error(std::string_view context, std::string_view text) {
  // Every needle is ASCII, and no non-ASCII letter lower-cases to one of their letters
  // on its own (U+0130 brings a combining dot along), so ASCII folding finds exactly
  // what full Unicode lower-casing would.
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  // Needles are matched as substrings of the folded text. For example, "Access is denied." folds
  // to a string containing "access is denied".
  constexpr std::array<std::string_view, 4> needles = {"access is denied", "access denied", "0x80070005",
                                                       "e_accessdenied"};
  for (std::string_view needle : needles) {
    if (folded.find(needle) != std::string::npos) {
      return make_app_error(ErrorCode::PermissionDenied, microphone_privacy_message);
    }
  }
  // Text with none of the needles keeps its original case after the context prefix.
  return AppError{ErrorCode::Device, std::string(context) + ": " + std::string(text)};
}

// The lambda owns a shared pointer to the slot, so the slot outlives whichever of the stream and
// the source is destroyed first.
platform::StreamErrorCallback store_stream_error(std::shared_ptr<StreamErrorSlot> slot) {
  return [slot = std::move(slot)](const std::string& text) {
    std::scoped_lock lock(slot->lock);
    slot->text = text;  // an older text that was not taken is dropped
  };
}

AppResult<std::unique_ptr<CaptureSource>> open_capture_source(platform::AudioDevices& devices,
                                                               std::string_view device_id, model::CaptureMode mode) {
  // Exclusive mode is refused before any device is looked up or opened.
  if (mode == model::CaptureMode::Exclusive) {
    return std::unexpected(make_app_error(ErrorCode::Unsupported,
                                          "Exclusive-mode capture is not available in this build. Use Shared mode; "
                                          "the probed exclusive formats are shown for reference."));
  }
  std::unique_ptr<platform::AudioDevice> device = choose_capture_device(devices, device_id);
  if (!device) return std::unexpected(make_app_error(ErrorCode::Device, "no capture device is available"));

  // A device without a description gets an empty name.
  std::string name = device->description().value_or("");
  auto config = device->default_input_config();
  if (!config) return std::unexpected(AppError{ErrorCode::Device, "no default input format: " + config.error()});
  const std::uint32_t rate = config->sample_rate;
  const std::uint16_t channels = config->channels;
  const std::uint16_t bit_depth = platform::sample_format_bits(config->format);

  // The ring's capacity follows from the default config's rate and channel count.
  auto [producer, consumer] = make_sample_ring(sample_ring_capacity(rate, channels));
  auto errors = std::make_shared<StreamErrorSlot>();
  // An unsupported format returns here; the ring and error slot are then released with nothing
  // attached to them.
  auto on_data = TRY(data_callback_for(config->format, std::move(producer), channels));

  auto source = std::make_unique<DeviceCaptureSource>(std::move(name), std::move(consumer), errors, rate, channels,
                                                      bit_depth);
  // The stream is asked for exactly the default config, so the blocks it delivers match the format
  // the callback was instantiated for.
  auto stream = device->build_input_stream(platform::StreamConfig{rate, channels, config->format}, std::move(on_data),
                                           store_stream_error(errors));
  if (!stream) return std::unexpected(capture_error_to_app_error("failed to open capture stream", stream.error()));
  // On a failed start the built stream is destroyed on return, and the source never holds it.
  if (auto started = (*stream)->play(); !started) {
    return std::unexpected(capture_error_to_app_error("failed to start capture", started.error()));
  }
  // Attaching last means the source owns the stream only once it is running; from here its
  // destruction stops the stream before the ring consumer goes.
  source->attach(std::move(*stream));
  return std::unique_ptr<CaptureSource>(std::move(source));
}

}  // namespace morlinex::audio
