/*
 * Turns parsed values into typed results, with errors of the form "invalid type: <found>, expected
 * <wanted>" placed at the end of the offending value. Integers pass through one range-checking
 * template, floats read their literal text or stored double, and enumerations are matched against
 * a list of wire names whose error lists them all.
 */
#include "json/read.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "json/write.h"

namespace morlinex::json {

// Integers are quoted from their literal text and floats from the re-formatted double, so a
// literal 2.50 shows as floating point `2.5`.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Number: {
      const Number& n = v.as_number();
      if (n.kind == Number::Kind::Float) return "floating point `" + format_f64(n.f) + "`";
      return "integer `" + n.text + "`";
    }
    case Value::Kind::String: {
      std::string out = "string ";
      append_quoted(out, v.as_string());
      return out;
    }
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

ReadError invalid_type(const Value& v, std::string_view expected) {
  return ReadError{"invalid type: " + describe(v) + ", expected " + std::string(expected), v.end()};
}

ReadError invalid_value(const Value& v, std::string_view expected) {
  return ReadError{"invalid value: " + describe(v) + ", expected " + std::string(expected), v.end()};
}

ReadResult<bool> read_bool(const Value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.as_bool();
}

ReadResult<std::string> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.as_string();
}

namespace {

// Integer parameters take integer literals only (no fraction, no exponent), in range.
template <class I>
ReadResult<I> read_integer(const Value& v, std::string_view type_name) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, type_name));
  const Number& n = v.as_number();
  // The kind decides the error: 2.5 is an invalid type for any integer, while 300 for u8 (above
  // 255) or -1 for an unsigned type are invalid values, giving "invalid value: integer `300`,
  // expected u8".
  switch (n.kind) {
    case Number::Kind::Float: return std::unexpected(invalid_type(v, type_name));
    case Number::Kind::Unsigned:
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        return std::unexpected(invalid_value(v, type_name));
      }
      return static_cast<I>(n.u);
    case Number::Kind::Negative:
      // The Negative kind also covers the literal -0, so unsigned readers refuse it too.
      if constexpr (std::is_unsigned_v<I>) {
        return std::unexpected(invalid_value(v, type_name));
      } else {
        // Each kind can cross only one end of I's range, so Unsigned is checked against max only
        // and Negative against min only.
        if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          return std::unexpected(invalid_value(v, type_name));
        }
        return static_cast<I>(n.i);
      }
  }
  return std::unexpected(invalid_type(v, type_name));
}

}  // namespace

ReadResult<std::uint8_t> read_u8(const Value& v) { return read_integer<std::uint8_t>(v, "u8"); }
ReadResult<std::uint16_t> read_u16(const Value& v) { return read_integer<std::uint16_t>(v, "u16"); }
ReadResult<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, "u32"); }
ReadResult<std::int16_t> read_i16(const Value& v) { return read_integer<std::int16_t>(v, "i16"); }
ReadResult<std::int32_t> read_i32(const Value& v) { return read_integer<std::int32_t>(v, "i32"); }

ReadResult<float> read_f32(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
  // Read from the literal itself so the result is the nearest single-precision value,
  // not a double rounded a second time.
  const std::string& text = v.as_number().text;
  float f = 0.0f;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), f);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range the nearest single-precision value is an infinity, which the
    // command's own checks then answer; below it, zero of the right sign.
    const double d = v.as_number().f;
    // The stored double, always finite, decides the side: 1e39 exceeds single range and gives
    // +infinity, while 1e-50 narrows to zero with its sign kept.
    if (std::abs(d) > 1.0) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d));
    return static_cast<float>(d);
  }
  // Any other parse failure falls back to narrowing the double.
  if (r.ec != std::errc()) return static_cast<float>(v.as_number().f);
  return f;
}

ReadResult<double> read_f64(const Value& v) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.as_number().f;
}

ReadResult<Value> read_any(const Value& v) { return v; }

namespace {

// One name gives `a`, two give `a` or `b`, three or more give one of `a`, `b`, `c`.
std::string list_expected(std::span<const std::string_view> names) {
  if (names.empty()) return "no variants";
  auto quoted = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string out = "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += ", ";
    out += quoted(names[k]);
  }
  return out;
}

// Exact byte comparison, and the first match wins; read_enum casts the index straight to the
// enumeration, so the name list must follow the enumerators' order.
ReadResult<std::size_t> variant_by_name(const std::string& name, Position at, std::span<const std::string_view> names) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == name) return k;
  }
  return std::unexpected(ReadError{"unknown variant `" + name + "`, expected " + list_expected(names), at});
}

}  // namespace

// "name" is always accepted and {"name": null} only with StringOrSingleKey; an object with other
// than one key is an invalid value, and a non-null member value is an invalid type reported at
// that value.
ReadResult<std::size_t> read_variant_index(const Value& v, std::span<const std::string_view> wire_names,
                                           std::string_view enum_name, EnumForms forms) {
  if (v.is_string()) return variant_by_name(v.as_string(), v.end(), wire_names);
  if (v.is_object() && forms == EnumForms::StringOrSingleKey) {
    const auto& members = v.members();
    if (members.size() != 1) return std::unexpected(invalid_value(v, "map with a single key"));
    auto index = variant_by_name(members[0].key, members[0].key_end, wire_names);
    if (!index) return index;
    if (!members[0].value.is_null()) return std::unexpected(invalid_type(members[0].value, "unit variant"));
    return index;
  }
  return std::unexpected(invalid_type(v, "enum " + std::string(enum_name)));
}

namespace detail {

ReadError duplicate_field(std::string_view key, Position at) {
  return ReadError{"duplicate field `" + std::string(key) + "`", at};
}

ReadError missing_field(std::string_view key, Position at) {
  return ReadError{"missing field `" + std::string(key) + "`", at};
}

// Length 3, record Foo and 2 fields give "invalid length 3, expected struct Foo with 2 elements".
ReadError invalid_length(std::size_t length, std::string_view expected_record, std::size_t fields, Position at) {
  return ReadError{"invalid length " + std::to_string(length) + ", expected " + record_expectation(expected_record) +
                       " with " + std::to_string(fields) + (fields == 1 ? " element" : " elements"),
                   at};
}

// Shared with read_record's wrong-kind error so both name the record alike.
std::string record_expectation(std::string_view record_name) { return "struct " + std::string(record_name); }

}  // namespace detail

}  // namespace morlinex::json
