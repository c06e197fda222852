#pragma once
// Conversions between 32-bit float samples and each of the layer's twelve formats, as
// a simulated device's converter does them: integers are scaled by 2^(bits − 1),
// unsigned ones offset by half their range; floats pass unchanged.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "platform/audio_devices.h"

namespace morlinex::platform::sim {

template <SampleFormat F>
constexpr int format_bits = F == SampleFormat::I8 || F == SampleFormat::U8     ? 8
                            : F == SampleFormat::I16 || F == SampleFormat::U16 ? 16
                            : F == SampleFormat::I24 || F == SampleFormat::U24 ? 24
                            : F == SampleFormat::I32 || F == SampleFormat::U32 || F == SampleFormat::F32 ? 32
                                                                                                          : 64;

template <SampleFormat F>
constexpr bool format_is_float = F == SampleFormat::F32 || F == SampleFormat::F64;

template <SampleFormat F>
constexpr bool format_is_unsigned = F == SampleFormat::U8 || F == SampleFormat::U16 || F == SampleFormat::U24 ||
                                    F == SampleFormat::U32 || F == SampleFormat::U64;

/// A float in [−1, 1] to the format, rounded to nearest and clamped; NaN gives silence.
template <SampleFormat F>
SampleType<F> encode_sample(float x) {
  using T = SampleType<F>;
  if constexpr (format_is_float<F>) {
    return static_cast<T>(x);
  } else {
    const long double scale = std::ldexp(1.0L, format_bits<F> - 1);
    long double v = std::isnan(x) ? 0.0L : std::nearbyint(static_cast<long double>(x) * scale);
    v = std::fmax(-scale, std::fmin(scale - 1.0L, v));
    const auto as_signed = static_cast<std::int64_t>(v);
    if constexpr (format_is_unsigned<F>) {
      return static_cast<T>(static_cast<std::uint64_t>(as_signed) + (std::uint64_t{1} << (format_bits<F> - 1)));
    } else {
      return static_cast<T>(as_signed);
    }
  }
}

/// The format's sample back to a float in [−1, 1).
template <SampleFormat F>
float decode_sample(SampleType<F> x) {
  if constexpr (format_is_float<F>) {
    return static_cast<float>(x);
  } else {
    const long double scale = std::ldexp(1.0L, format_bits<F> - 1);
    long double v;
    if constexpr (format_is_unsigned<F>) {
      v = static_cast<long double>(x) - scale;
    } else {
      v = static_cast<long double>(x);
    }
    return static_cast<float>(v / scale);
  }
}

/// The silence value of a format.
template <SampleFormat F>
SampleType<F> silence_sample() {
  return encode_sample<F>(0.0f);
}

/// Calls f.template operator()<F>() with the format as a template argument.
template <class Fn>
decltype(auto) with_format(SampleFormat format, Fn&& f) {
  switch (format) {
    case SampleFormat::I8: return f.template operator()<SampleFormat::I8>();
    case SampleFormat::I16: return f.template operator()<SampleFormat::I16>();
    case SampleFormat::I24: return f.template operator()<SampleFormat::I24>();
    case SampleFormat::I32: return f.template operator()<SampleFormat::I32>();
    case SampleFormat::I64: return f.template operator()<SampleFormat::I64>();
    case SampleFormat::U8: return f.template operator()<SampleFormat::U8>();
    case SampleFormat::U16: return f.template operator()<SampleFormat::U16>();
    case SampleFormat::U24: return f.template operator()<SampleFormat::U24>();
    case SampleFormat::U32: return f.template operator()<SampleFormat::U32>();
    case SampleFormat::U64: return f.template operator()<SampleFormat::U64>();
    case SampleFormat::F32: return f.template operator()<SampleFormat::F32>();
    case SampleFormat::F64: break;
  }
  return f.template operator()<SampleFormat::F64>();
}

}  // namespace morlinex::platform::sim
