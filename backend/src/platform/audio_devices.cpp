/*
 * Maps each SampleFormat to its text name, bit width and byte stride through tables indexed by the
 * enum's underlying value, so both tables must keep the enum's declaration order.
 */
#include "platform/audio_devices.h"

namespace morlinex::platform {

namespace {

constexpr std::array<std::string_view, 12> format_names = {"i8",  "i16", "i24", "i32", "i64", "u8",
                                                           "u16", "u24", "u32", "u64", "f32", "f64"};
constexpr std::array<std::uint16_t, 12> format_bits = {8, 16, 24, 32, 64, 8, 16, 24, 32, 64, 32, 64};

}  // namespace

std::string_view sample_format_name(SampleFormat format) { return format_names[static_cast<std::size_t>(format)]; }

// Case-sensitive; unknown names give none.
std::optional<SampleFormat> sample_format_from_name(std::string_view name) {
  for (SampleFormat format : all_sample_formats) {
    if (sample_format_name(format) == name) return format;
  }
  return std::nullopt;
}

std::uint16_t sample_format_bits(SampleFormat format) { return format_bits[static_cast<std::size_t>(format)]; }

std::size_t sample_format_stride(SampleFormat format) {
  const std::uint16_t bits = sample_format_bits(format);
  // 24-bit samples travel in 32-bit values, so I24 takes 4 bytes, I16 takes 2 and F64 takes 8.
  return bits == 24 ? 4 : bits / 8;
}

}  // namespace morlinex::platform
