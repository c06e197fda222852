#include "json/write.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace morlinex::json {

namespace {

// Shortest round-trip digits and decimal exponent of a finite, non-zero value, from the
// standard library's shortest scientific form ("d.ddde±x").
struct Decimal {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros
  int exponent = 0;    // value = 0.d1d2d3... × 10^(exponent + 1)
};

template <class F>
Decimal shortest_decimal(F value) {
  char buf[64];
  // 1234.5 gives "1.2345e+03", so digits become 12345 and exponent 3.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  Decimal d;
  if (!s.empty() && s[0] == '-') {
    d.negative = true;
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  for (char c : s.substr(0, e)) {
    if (c != '.') d.digits.push_back(c);
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  std::string_view exp = s.substr(e + 1);
  if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
  return d;
}

std::string plain_form(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  // Digits 12345 with exponent 3 give point 4 and "1234.5"; digits 25 with exponent -3 give point
  // -2 and "0.0025"; digits 1 with exponent 2 give "100.0".
  const int point = d.exponent + 1;  // digits before the decimal point
  const int n = static_cast<int>(d.digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(point));
  }
  return out;
}

std::string exponent_form(const Decimal& d) {
  std::string out = d.negative ? "-" : "";
  // Digits 15 with exponent 20 give "1.5e20"; a single digit drops the point, as in "1e16".
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += 'e';
  out += std::to_string(d.exponent);
  return out;
}

template <class F>
std::string format_float(F value) {
  // Zero is answered first, as shortest_decimal expects a non-zero value; -0 keeps its sign.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // The range is judged on the shortest decimal itself, so 1e-5f (just below 1e-5 in
  // binary) is still written 0.00001.
  const Decimal d = shortest_decimal(value);
  // Exponents -5 through 15 cover magnitudes from 1e-5 to just under 1e16.
  if (d.exponent >= -5 && d.exponent < 16) return plain_form(d);
  return exponent_form(d);
}

}  // namespace

std::string format_f64(double value) { return format_float(value); }
std::string format_f32(float value) { return format_float(value); }

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // run marks the first byte not yet copied, so unescaped stretches are appended in one piece.
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\t': escape = "\\t"; break;
      case '\n': escape = "\\n"; break;
      case '\f': escape = "\\f"; break;
      case '\r': escape = "\\r"; break;
      default: break;
    }
    if (escape == nullptr && c >= 0x20) continue;
    out.append(text.data() + run, k - run);
    run = k + 1;
    if (escape != nullptr) {
      out += escape;
    } else {
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void Writer::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::before_value() {
  // The value after a key shares its line and takes no comma; at top level nothing is placed.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  if (style_ == Style::Pretty) newline_indent(has_items_.size());
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  has_items_.push_back(false);
}

void Writer::end_object() {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  // An empty container closes as "{}" or "[]"; otherwise the closer goes on a new line at the
  // parent's indent.
  if (had_items && style_ == Style::Pretty) newline_indent(has_items_.size());
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_items_.push_back(false);
}

void Writer::end_array() {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (had_items && style_ == Style::Pretty) newline_indent(has_items_.size());
  out_.push_back(']');
}

void Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v);
}

void Writer::f64(double v) {
  before_value();
  out_ += std::isfinite(v) ? format_f64(v) : "null";
}

void Writer::f32(float v) {
  before_value();
  out_ += std::isfinite(v) ? format_f32(v) : "null";
}

void Writer::u64(std::uint64_t v) {
  before_value();
  // 24 bytes hold the longest 64-bit value, 20 digits or a sign and 19 digits.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); return;
    case Value::Kind::Bool: boolean(v.as_bool()); return;
    case Value::Kind::String: string(v.as_string()); return;
    // Numbers are written from their stored fields, not their text, so a literal 1.50 becomes 1.5
    // and 1e2 becomes 100.0.
    case Value::Kind::Number: {
      const Number& n = v.as_number();
      switch (n.kind) {
        case Number::Kind::Unsigned: u64(n.u); return;
        case Number::Kind::Negative: i64(n.i); return;
        case Number::Kind::Float: f64(n.f); return;
      }
      return;
    }
    case Value::Kind::Array:
      begin_array();
      for (const Value& item : v.items()) value(item);
      end_array();
      return;
    case Value::Kind::Object:
      begin_object();
      for (const ObjectMember& m : v.members()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      return;
  }
}

}  // namespace morlinex::json
