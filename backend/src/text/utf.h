#pragma once
// Conversions between UTF-8 and UTF-16 that never fail: what cannot be decoded
// becomes U+FFFD.

#include <filesystem>
#include <string>
#include <string_view>

namespace morlinex::text {

std::string utf16_to_utf8_lossy(std::u16string_view units);
std::u16string utf8_to_utf16(std::string_view utf8);
/// Replaces every ill-formed sequence of a byte string with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
/// A path as UTF-8 text, whatever its native encoding.
std::string path_to_text_lossy(const std::filesystem::path& path);

}  // namespace morlinex::text
