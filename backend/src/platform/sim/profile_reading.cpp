/*
 * Reads the JSON forms that the simulated machine profiles use. These are objects checked against
 * a fixed key list, unsigned 64-bit numbers, 32-bit codes written as numbers or as hex strings,
 * and UTF-16 names written as strings or as arrays of code units. read_graphics_failure combines
 * the key check with member reads laid over defaults.
 */
#include "platform/sim/profile_reading.h"

#include <charconv>

#include "text/utf.h"

namespace morlinex::platform::sim::profile {

json::ReadStatus only_known_keys(const json::Value& object, std::string_view what,
                                 std::initializer_list<std::string_view> known) {
  if (!object.is_object()) return std::unexpected(json::invalid_type(object, what));
  for (const json::ObjectMember& m : object.members()) {
    bool is_known = false;
    // Each member key is compared with every known key. The first unknown key ends the read, and
    // the error points at that key's end.
    for (std::string_view k : known) is_known = is_known || k == m.key;
    if (!is_known) {
      return std::unexpected(json::ReadError{"unknown key `" + m.key + "` in " + std::string(what), m.key_end});
    }
  }
  return {};
}

json::ReadResult<std::uint64_t> read_u64(const json::Value& v) {
  // Only numbers the parser classed as Unsigned pass, whatever their size within 64 bits.
  if (!v.is_number() || v.as_number().kind != json::Number::Kind::Unsigned) {
    return std::unexpected(json::invalid_type(v, "u64"));
  }
  return v.as_number().u;
}

json::ReadResult<std::uint32_t> read_code(const json::Value& v) {
  if (v.is_string()) {
    const std::string& text = v.as_string();
    const auto bad = [&] { return std::unexpected(json::invalid_value(v, "a code such as \"0x887A0001\"")); };
    // "0x" on its own has size 2 and is refused here, so from_chars always gets at least one digit
    // to parse.
    if (text.size() <= 2 || !(text.starts_with("0x") || text.starts_with("0X"))) return bad();
    std::uint32_t code = 0;
    const char* last = text.data() + text.size();
    const auto r = std::from_chars(text.data() + 2, last, code, 16);
    // from_chars fails on a value above 0xFFFFFFFF. The check on r.ptr refuses trailing text, so
    // "0x1G" and "0x10 " fail as a whole.
    if (r.ec != std::errc() || r.ptr != last) return bad();
    return code;
  }
  return json::read_u32(v);
}

json::ReadResult<std::u16string> read_units(const json::Value& v) {
  if (v.is_string()) return text::utf8_to_utf16(v.as_string());
  auto units = json::read_list<json::read_u16>(v);
  if (!units) return std::unexpected(json::invalid_type(v, "a string or an array of UTF-16 code units"));
  return std::u16string(units->begin(), units->end());
}

json::ReadResult<GraphicsFailure> read_graphics_failure(const json::Value& v) {
  if (auto r = only_known_keys(v, "a failure {\"hresult\", \"message\"}", {"hresult", "message"}); !r) {
    return std::unexpected(r.error());
  }
  // Both members are optional, so {} yields this failure and {"message": "x"} keeps this hresult.
  GraphicsFailure failure{0x80004005, "Unspecified error"};  // E_FAIL
  if (auto r = member<read_code>(v, "hresult", failure.hresult); !r) return std::unexpected(r.error());
  if (auto r = member<json::read_string>(v, "message", failure.message); !r) return std::unexpected(r.error());
  return failure;
}

}  // namespace morlinex::platform::sim::profile
