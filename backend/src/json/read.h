#pragma once
// Typed readers over a parsed document: the argument forms of the command interface
// and the building blocks of every record's reader (duplicate and missing fields,
// the array form of a record, enumerations from their wire strings).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace morlinex::json {

/// A value that does not have the form its reader expects, and where it ended.
struct ReadError {
  std::string message;
  Position position;

  /// With the position, for documents read from text ("... at line L column C").
  JsonError located() const { return JsonError{message, position, position.line != 0}; }
};

template <class T>
using ReadResult = std::expected<T, ReadError>;
using ReadStatus = std::expected<void, ReadError>;

/// "string \"x\"", "integer `3`", "floating point `2.5`", "boolean `true`", "null", "sequence", "map".
std::string describe(const Value& v);
ReadError invalid_type(const Value& v, std::string_view expected);
ReadError invalid_value(const Value& v, std::string_view expected);

ReadResult<bool> read_bool(const Value& v);
ReadResult<std::string> read_string(const Value& v);
ReadResult<std::uint8_t> read_u8(const Value& v);
ReadResult<std::uint16_t> read_u16(const Value& v);
ReadResult<std::uint32_t> read_u32(const Value& v);
ReadResult<std::int16_t> read_i16(const Value& v);
ReadResult<std::int32_t> read_i32(const Value& v);
ReadResult<float> read_f32(const Value& v);
ReadResult<double> read_f64(const Value& v);
/// Any JSON value, unchanged.
ReadResult<Value> read_any(const Value& v);

template <auto Reader>
using read_type_t = typename std::invoke_result_t<decltype(Reader), const Value&>::value_type;

/// A JSON array whose every element has the element reader's form.
template <auto Element>
ReadResult<std::vector<read_type_t<Element>>> read_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<read_type_t<Element>> out;
  out.reserve(v.items().size());
  for (const Value& item : v.items()) {
    auto r = Element(item);
    if (!r) return std::unexpected(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

/// Null means none; anything else is read by the inner reader.
template <auto Inner>
ReadResult<std::optional<read_type_t<Inner>>> read_nullable(const Value& v) {
  if (v.is_null()) return std::optional<read_type_t<Inner>>{};
  auto r = Inner(v);
  if (!r) return std::unexpected(std::move(r).error());
  return std::optional<read_type_t<Inner>>{std::move(*r)};
}

// --- enumerations without data ----------------------------------------------------

enum class EnumForms : std::uint8_t {
  StringOnly,          // the wire string
  StringOrSingleKey,   // also {"<wire string>": null}
};

/// The index of the variant whose wire string the value holds.
ReadResult<std::size_t> read_variant_index(const Value& v, std::span<const std::string_view> wire_names,
                                           std::string_view enum_name, EnumForms forms);

template <class E, std::size_t N>
ReadResult<E> read_enum(const Value& v, const std::array<std::string_view, N>& wire_names, std::string_view enum_name,
                        EnumForms forms) {
  auto index = read_variant_index(v, wire_names, enum_name, forms);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<E>(*index);
}

// --- records ---------------------------------------------------------------------

/// What a record reader does when a field's key is missing.
enum class Missing : std::uint8_t {
  Required,  // "missing field `key`"
  Default,   // the field keeps the value of the initial record (also in the array form)
  Absent,    // the field keeps its initial (empty) value; the array form still needs it
};

template <class T>
struct FieldSpec {
  std::string_view key;
  Missing missing;
  ReadStatus (*read)(const Value&, T&);
};

/// Reads the value with `Reader` into `out.*Member`.
template <class T, auto Member, auto Reader>
ReadStatus assign_field(const Value& v, T& out) {
  auto r = Reader(v);
  if (!r) return std::unexpected(std::move(r).error());
  out.*Member = std::move(*r);
  return {};
}

enum class RecordForms : std::uint8_t { ObjectOrArray, ObjectOnly };

namespace detail {
ReadError duplicate_field(std::string_view key, Position at);
ReadError missing_field(std::string_view key, Position at);
ReadError invalid_length(std::size_t length, std::string_view expected_record, std::size_t fields, Position at);
std::string record_expectation(std::string_view record_name);
}  // namespace detail

/// Reads a record from its object form (keys matched byte for byte, unknown keys
/// skipped, duplicates refused) or from the array of its values in declared order.
template <class T, std::size_t N>
ReadResult<T> read_record(const Value& v, std::string_view record_name, const std::array<FieldSpec<T>, N>& fields,
                          T initial = T{}, RecordForms forms = RecordForms::ObjectOrArray) {
  T out = std::move(initial);
  if (v.is_object()) {
    std::array<bool, N> seen{};
    for (const ObjectMember& m : v.members()) {
      for (std::size_t k = 0; k < N; ++k) {
        if (fields[k].key != m.key) continue;
        if (seen[k]) return std::unexpected(detail::duplicate_field(m.key, m.key_end));
        seen[k] = true;
        if (auto r = fields[k].read(m.value, out); !r) return std::unexpected(std::move(r).error());
        break;
      }
    }
    for (std::size_t k = 0; k < N; ++k) {
      if (!seen[k] && fields[k].missing == Missing::Required) {
        return std::unexpected(detail::missing_field(fields[k].key, v.end()));
      }
    }
    return out;
  }
  if (v.is_array() && forms == RecordForms::ObjectOrArray) {
    const auto& items = v.items();
    if (items.size() > N) return std::unexpected(detail::invalid_length(items.size(), record_name, N, v.end()));
    for (std::size_t k = 0; k < N; ++k) {
      if (k >= items.size()) {
        if (fields[k].missing == Missing::Default) continue;
        return std::unexpected(detail::invalid_length(items.size(), record_name, N, v.end()));
      }
      if (auto r = fields[k].read(items[k], out); !r) return std::unexpected(std::move(r).error());
    }
    return out;
  }
  return std::unexpected(invalid_type(v, detail::record_expectation(record_name)));
}

/// Parses a document and reads it with `reader`, reporting faults with their position.
template <class F>
auto read_document(std::string_view text, F reader, ParseOptions options = {})
    -> std::expected<typename std::invoke_result_t<F, const Value&>::value_type, JsonError> {
  auto doc = parse(text, options);
  if (!doc) return std::unexpected(std::move(doc).error());
  auto r = reader(*doc);
  if (!r) return std::unexpected(r.error().located());
  return std::move(*r);
}

}  // namespace morlinex::json
