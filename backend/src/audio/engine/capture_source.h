#pragma once
// One running shared-mode input stream of a capture device, handed to the engine as
// 32-bit float samples through a SampleRing. The device's stream thread converts and
// pushes; the engine thread pops whole ticks and picks up stream errors.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/engine/sample_ring.h"
#include "audio/model/capture.h"
#include "error/error.h"
#include "platform/audio_devices.h"

namespace morlinex::audio {

/// The last stream error not yet taken; shared by the error callback and the source.
struct StreamErrorSlot {
  std::mutex lock;
  std::optional<std::string> text;
};

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  virtual std::uint16_t channels() const = 0;
  virtual std::uint32_t sample_rate() const = 0;
  virtual std::uint16_t bit_depth() const = 0;
  virtual std::string_view device_name() const = 0;
  /// Appends up to n frames' worth of interleaved samples (fewer when the ring runs
  /// empty, possibly ending inside a frame).
  virtual void read_frames(std::vector<float>& buffer, std::size_t n) = 0;
  /// The pending stream error, taking it.
  virtual std::optional<std::string> take_error() = 0;
};

/// Opens the chosen (or default) capture device with its default input format and
/// starts its stream. `device_id` empty or naming no capture device means the default.
AppResult<std::unique_ptr<CaptureSource>> open_capture_source(platform::AudioDevices& devices,
                                                               std::string_view device_id, model::CaptureMode mode);

/// The failure to build or start a stream: refused microphone access becomes
/// "PERMISSION_DENIED" with the privacy advice, anything else "DEVICE" "{context}: {text}".
AppError capture_error_to_app_error(std::string_view context, std::string_view text);

/// Whether capture takes this sample format (i8, i16, i32, u8, u16, f32).
bool is_capture_format(platform::SampleFormat format);

// The conversions to 32-bit float: an integer-to-float conversion, then an exact
// scaling by a power of two. Full scale maps to −1.0 … just below +1.0 (for i32 the
// largest value rounds to 1.0); float samples pass unclipped.
inline float capture_sample_to_float(std::int8_t x) { return static_cast<float>(x) * 0x1p-7f; }
inline float capture_sample_to_float(std::int16_t x) { return static_cast<float>(x) * 0x1p-15f; }
inline float capture_sample_to_float(std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; }
inline float capture_sample_to_float(std::uint8_t x) { return static_cast<float>(static_cast<int>(x) - 128) * 0x1p-7f; }
inline float capture_sample_to_float(std::uint16_t x) {
  return static_cast<float>(static_cast<std::int32_t>(x) - 32768) * 0x1p-15f;
}
inline float capture_sample_to_float(float x) { return x; }

/// The data callback of one accepted format: every sample, converted, into the ring,
/// in whole frames of `channels` samples (frames that do not fit are dropped whole, so
/// a full ring never shifts the channels). Converts through a buffer made once.
template <platform::SampleFormat F>
platform::InputCallback capture_data_callback(RingProducer producer, std::uint16_t channels) {
  const std::size_t frame = std::max<std::uint16_t>(channels, 1);
  std::vector<float> scratch(std::max<std::size_t>(4096 / frame, 1) * frame);
  return [producer = std::move(producer), scratch = std::move(scratch), frame](const platform::InputBlock& block) mutable {
    const auto samples = block.as<F>();
    const std::size_t whole = samples.size() - samples.size() % frame;
    for (std::size_t start = 0; start < whole; start += scratch.size()) {
      const std::size_t n = std::min(scratch.size(), whole - start);
      for (std::size_t k = 0; k < n; ++k) scratch[k] = capture_sample_to_float(samples[start + k]);
      producer.push_frames(scratch.data(), n, frame);
    }
  };
}

/// The error callback: keeps the latest error text for the engine.
platform::StreamErrorCallback store_stream_error(std::shared_ptr<StreamErrorSlot> slot);

inline constexpr std::string_view microphone_privacy_message =
    "Microphone access is off in Windows Privacy settings. Turn on \"Let apps access your microphone\" "
    "(and desktop-app access), then try again.";

}  // namespace morlinex::audio
