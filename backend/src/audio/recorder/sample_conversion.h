#pragma once
// The sample formats that playback and monitoring handle on an output ("i16", "i32",
// "u16", "f32") and, for the monitor, on an input, with their conversions from and to
// single precision. Other formats are refused by the callers.

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/audio_devices.h"

namespace morlinex::audio::recorder {

/// Whether playback and monitoring handle the format.
constexpr bool is_handled_format(platform::SampleFormat format) {
  using platform::SampleFormat;
  return format == SampleFormat::I16 || format == SampleFormat::I32 || format == SampleFormat::U16 ||
         format == SampleFormat::F32;
}

/// v × 2^31 truncated to 32 bits, saturating; NaN is 0.
inline std::int32_t float_to_i32(float v) {
  const float scaled = v * 2147483648.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 2147483648.0f) return INT32_MAX;
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(scaled);
}

/// v × 32768 clamped to the 16-bit range and truncated toward zero; NaN is 0.
inline std::int16_t float_to_i16(float v) {
  const float scaled = v * 32768.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 32767.0f) return INT16_MAX;
  if (scaled <= -32768.0f) return INT16_MIN;
  return static_cast<std::int16_t>(scaled);
}

/// The 16-bit value with its top bit inverted: 32768 for silence and for NaN.
inline std::uint16_t float_to_u16(float v) {
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(float_to_i16(v)) ^ 0x8000u);
}

/// One float as an output sample of the format.
template <platform::SampleFormat F>
platform::SampleType<F> to_output_sample(float v) {
  using platform::SampleFormat;
  if constexpr (F == SampleFormat::F32) {
    return v;
  } else if constexpr (F == SampleFormat::I32) {
    return float_to_i32(v);
  } else if constexpr (F == SampleFormat::I16) {
    return float_to_i16(v);
  } else {
    static_assert(F == SampleFormat::U16);
    return float_to_u16(v);
  }
}

/// The format's silence: 0, or 32768 for "u16".
template <platform::SampleFormat F>
platform::SampleType<F> output_silence() {
  return to_output_sample<F>(0.0f);
}

/// One input sample of the format as a float: integers scaled by a power of two, "u16"
/// read with its top bit inverted.
template <platform::SampleFormat F>
float from_input_sample(platform::SampleType<F> x) {
  using platform::SampleFormat;
  if constexpr (F == SampleFormat::F32) {
    return x;
  } else if constexpr (F == SampleFormat::I32) {
    return static_cast<float>(x) * 0x1p-31f;
  } else if constexpr (F == SampleFormat::I16) {
    return static_cast<float>(x) * 0x1p-15f;
  } else {
    static_assert(F == SampleFormat::U16);
    return static_cast<float>(static_cast<std::int16_t>(x ^ 0x8000u)) * 0x1p-15f;
  }
}

/// Calls f.template operator()<F>() for a handled format; none for the others.
template <class Fn>
bool with_handled_format(platform::SampleFormat format, Fn&& f) {
  using platform::SampleFormat;
  switch (format) {
    case SampleFormat::I16: f.template operator()<SampleFormat::I16>(); return true;
    case SampleFormat::I32: f.template operator()<SampleFormat::I32>(); return true;
    case SampleFormat::U16: f.template operator()<SampleFormat::U16>(); return true;
    case SampleFormat::F32: f.template operator()<SampleFormat::F32>(); return true;
    default: return false;
  }
}

}  // namespace morlinex::audio::recorder
