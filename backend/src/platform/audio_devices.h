#pragma once
// The audio device input/output layer: capture and render devices by endpoint id, the
// default devices, each device's default configuration, and shared-mode streams that
// call a data callback on a stream thread of their own.
//
//   auto device = layer.default_input_device();             // null when there is none
//   auto config = device->default_input_config();           // rate, channels, format
//   auto stream = device->build_input_stream(*config, on_data, on_error);
//   (*stream)->play();                                      // callbacks start
//   stream->reset();                                        // stops, joins the stream thread
//
// Every failure carries the layer's own text, which callers pass through unchanged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace morlinex::platform {

/// The layer's sample formats, in its own order.
enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };

inline constexpr std::array<SampleFormat, 12> all_sample_formats = {
    SampleFormat::I8,  SampleFormat::I16, SampleFormat::I24, SampleFormat::I32, SampleFormat::I64, SampleFormat::U8,
    SampleFormat::U16, SampleFormat::U24, SampleFormat::U32, SampleFormat::U64, SampleFormat::F32, SampleFormat::F64};

/// "i8", "i16", ... "f64".
std::string_view sample_format_name(SampleFormat format);
std::optional<SampleFormat> sample_format_from_name(std::string_view name);
/// Bits of one sample: 8, 16, 24, 32 or 64.
std::uint16_t sample_format_bits(SampleFormat format);

/// The C++ type one sample travels in. 24-bit samples sit in the low three bytes of a
/// 32-bit value: sign-extended for i24, counted from 0 for u24 (midpoint 2^23).
template <SampleFormat F> struct SampleTypeOf;
template <> struct SampleTypeOf<SampleFormat::I8> { using type = std::int8_t; };
template <> struct SampleTypeOf<SampleFormat::I16> { using type = std::int16_t; };
template <> struct SampleTypeOf<SampleFormat::I24> { using type = std::int32_t; };
template <> struct SampleTypeOf<SampleFormat::I32> { using type = std::int32_t; };
template <> struct SampleTypeOf<SampleFormat::I64> { using type = std::int64_t; };
template <> struct SampleTypeOf<SampleFormat::U8> { using type = std::uint8_t; };
template <> struct SampleTypeOf<SampleFormat::U16> { using type = std::uint16_t; };
template <> struct SampleTypeOf<SampleFormat::U24> { using type = std::uint32_t; };
template <> struct SampleTypeOf<SampleFormat::U32> { using type = std::uint32_t; };
template <> struct SampleTypeOf<SampleFormat::U64> { using type = std::uint64_t; };
template <> struct SampleTypeOf<SampleFormat::F32> { using type = float; };
template <> struct SampleTypeOf<SampleFormat::F64> { using type = double; };
template <SampleFormat F>
using SampleType = typename SampleTypeOf<F>::type;

/// Bytes one sample takes in a block (24-bit formats take four).
std::size_t sample_format_stride(SampleFormat format);

struct StreamConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

/// Interleaved samples of one format: delivered by an input stream, or to be filled in
/// for an output stream. Blocks always hold whole frames.
template <class Byte>
struct BasicSampleBlock {
  SampleFormat format = SampleFormat::F32;
  Byte* data = nullptr;
  std::size_t samples = 0;  // all channels together

  /// The samples as their own type; the caller names the block's format.
  template <SampleFormat F>
  auto as() const {
    using T = std::conditional_t<std::is_const_v<Byte>, const SampleType<F>, SampleType<F>>;
    return std::span<T>(reinterpret_cast<T*>(data), samples);
  }
};
using InputBlock = BasicSampleBlock<const std::byte>;
using OutputBlock = BasicSampleBlock<std::byte>;

// Called on the stream's own thread. They must not block: the device waits meanwhile.
using InputCallback = std::move_only_function<void(const InputBlock&)>;
using OutputCallback = std::move_only_function<void(const OutputBlock&)>;
/// A failure while the stream runs (an unplugged device, for instance), in the layer's words.
using StreamErrorCallback = std::move_only_function<void(const std::string&)>;

class AudioStream {
 public:
  /// Stops the stream and waits for its thread; the callbacks are released after it.
  virtual ~AudioStream() = default;
  /// Starts the callbacks.
  virtual std::expected<void, std::string> play() = 0;
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  /// The endpoint id text (on Windows the Core Audio endpoint id).
  virtual std::expected<std::string, std::string> id() const = 0;
  /// The friendly name, or the device description when there is none; none when the
  /// layer knows neither.
  virtual std::optional<std::string> description() const = 0;
  virtual std::expected<StreamConfig, std::string> default_input_config() const = 0;
  virtual std::expected<StreamConfig, std::string> default_output_config() const = 0;
  /// A shared-mode stream; the buffer size is the layer's. Built paused.
  virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(
      const StreamConfig& config, InputCallback on_data, StreamErrorCallback on_error) = 0;
  virtual std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(
      const StreamConfig& config, OutputCallback on_data, StreamErrorCallback on_error) = 0;
};

/// The layer itself. Callable from any thread.
class AudioDevices {
 public:
  virtual ~AudioDevices() = default;
  /// Active capture devices, in the layer's order.
  virtual std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> input_devices() = 0;
  /// Active render devices, in the layer's order.
  virtual std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> output_devices() = 0;
  /// Null when the machine has none.
  virtual std::unique_ptr<AudioDevice> default_input_device() = 0;
  virtual std::unique_ptr<AudioDevice> default_output_device() = 0;
};

}  // namespace morlinex::platform
