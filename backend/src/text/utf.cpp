/*
 * Converts text between UTF-8 and UTF-16 without ever failing: an unpaired surrogate or an
 * ill-formed byte becomes U+FFFD. decode_utf8 checks and reads one UTF-8 sequence, and append_utf8
 * encodes one code point. Each public function loops over its input using these two helpers.
 * path_to_text_lossy picks the native_to_text overload that matches the path's native string type,
 * so the same call works with wide-character paths and with byte-string paths.
 */
#include "text/utf.h"


namespace morlinex::text {

namespace {

constexpr char32_t replacement = 0xFFFD;

// The byte count follows the code point's size; for example U+00E9 is below 0x800, so it becomes
// the two bytes 0xC3 0xA9. Callers never pass a surrogate code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at `k`; returns its length, or 0 for an ill-formed byte.
std::size_t decode_utf8(std::string_view s, std::size_t k, char32_t& cp) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[k + i]); };
  // cont checks the bound before it reads, so a sequence cut off at the end of the input yields 0
  // and nothing past the end is read.
  const auto cont = [&](std::size_t i) { return k + i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char b0 = b(0);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    cp = static_cast<char32_t>(((b0 & 0x1F) << 6) | (b(1) & 0x3F));
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    // E0 followed by a byte below A0 would be an overlong form; ED followed by a byte above 9F
    // would encode a surrogate, U+D800 to U+DFFF.
    if ((b0 == 0xE0 && b(1) < 0xA0) || (b0 == 0xED && b(1) > 0x9F)) return 0;
    cp = static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    // F0 followed by a byte below 90 is overlong; F4 followed by a byte above 8F would go beyond
    // U+10FFFF.
    if ((b0 == 0xF0 && b(1) < 0x90) || (b0 == 0xF4 && b(1) > 0x8F)) return 0;
    cp = static_cast<char32_t>(((b0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F));
    return 4;
  }
  return 0;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char16_t u = units[k];
    // A high surrogate followed by a low one combines into one code point: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[k + 1] - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t k = 0; k < utf8.size();) {
    char32_t cp = replacement;
    std::size_t len = decode_utf8(utf8, k, cp);
    // An ill-formed byte is replaced and skipped alone, so the following byte may start a sequence
    // of its own; "a\xFF" "b" yields a, U+FFFD, b.
    if (len == 0) {
      cp = replacement;
      len = 1;
    }
    k += len;
    // Above U+FFFF the code point is split into a surrogate pair, the reverse of the pairing in
    // utf16_to_utf8_lossy.
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t k = 0; k < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8(bytes, k, cp);
    if (len == 0) {
      append_utf8(out, replacement);
      ++k;
    } else {
      // Well-formed sequences are copied byte for byte and are not re-encoded.
      out.append(bytes.substr(k, len));
      k += len;
    }
  }
  return out;
}

namespace {

[[maybe_unused]] std::string native_to_text(const std::wstring& native) {
  static_assert(sizeof(wchar_t) == 2 || sizeof(wchar_t) == 4);
  // With a 2-byte wchar_t the path data is viewed as UTF-16 in place; with a 4-byte wchar_t each
  // unit is first narrowed to char16_t.
  if constexpr (sizeof(wchar_t) == 2) {
    return utf16_to_utf8_lossy(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
  } else {
    std::u16string units;
    for (wchar_t c : native) units.push_back(static_cast<char16_t>(c));
    return utf16_to_utf8_lossy(units);
  }
}

[[maybe_unused]] std::string native_to_text(const std::string& native) { return utf8_lossy(native); }

}  // namespace

// path.native() is either std::wstring or std::string, and that type chooses the overload; the
// other overload goes unused, hence [[maybe_unused]].
std::string path_to_text_lossy(const std::filesystem::path& path) { return native_to_text(path.native()); }

}  // namespace morlinex::text
