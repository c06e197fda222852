#pragma once
// JSON text writer: compact, or pretty with a two-space indent (the layout of the
// stored files). Every record's writer streams into one of these.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace morlinex::json {

/// A complete JSON value as text, ready to be embedded in a reply or a message.
struct Text {
  std::string json;
  friend bool operator==(const Text&, const Text&) = default;
};

/// Shortest decimal that reads back to the same value of its own width; plain (with a
/// fractional part) when zero or the magnitude is in [1e-5, 1e16), else exponent form.
/// Callers write null for values that are not finite.
std::string format_f64(double value);
std::string format_f32(float value);

/// Appends `text` between quotes with the escapes of the stored files.
void append_quoted(std::string& out, std::string_view text);

class Writer {
 public:
  enum class Style : std::uint8_t { Compact, Pretty };

  explicit Writer(Style style = Style::Compact) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  /// The next value belongs to this member.
  void key(std::string_view name);

  void null();
  void boolean(bool v);
  void string(std::string_view v);
  void f64(double v);  // null when not finite
  void f32(float v);   // null when not finite
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  /// A value that is already JSON text.
  void raw(std::string_view json_text);
  void value(const Value& v);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  Text text() { return Text{take()}; }

 private:
  void before_value();
  void newline_indent(std::size_t depth);

  Style style_;
  std::string out_;
  std::vector<bool> has_items_;  // one per open array or object
  bool after_key_ = false;
};

// Writers of the primitive wire forms, so generic helpers can reach them by overload.
inline void write_json(Writer& w, bool v) { w.boolean(v); }
inline void write_json(Writer& w, std::uint8_t v) { w.u64(v); }
inline void write_json(Writer& w, std::uint16_t v) { w.u64(v); }
inline void write_json(Writer& w, std::uint32_t v) { w.u64(v); }
inline void write_json(Writer& w, std::uint64_t v) { w.u64(v); }
inline void write_json(Writer& w, std::int16_t v) { w.i64(v); }
inline void write_json(Writer& w, std::int32_t v) { w.i64(v); }
inline void write_json(Writer& w, std::int64_t v) { w.i64(v); }
inline void write_json(Writer& w, float v) { w.f32(v); }
inline void write_json(Writer& w, double v) { w.f64(v); }
inline void write_json(Writer& w, const std::string& v) { w.string(v); }
inline void write_json(Writer& w, std::string_view v) { w.string(v); }
inline void write_json(Writer& w, const Value& v) { w.value(v); }

template <class T>
void write_json(Writer& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}

template <class T>
void write_json(Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write_json(w, item);
  w.end_array();
}

/// Writes one value with the writer of its type: `write_json(Writer&, const T&)`. Declared
/// after the generic writers above so that they take part in its lookup.
template <class T>
Text to_json_text(const T& value, Writer::Style style = Writer::Style::Compact) {
  Writer w(style);
  write_json(w, value);
  return w.text();
}

}  // namespace morlinex::json
