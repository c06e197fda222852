/*
 * Parses one JSON document from a byte view into a Value tree with a recursive-descent Parser that
 * keeps a cursor p_ and the current line for error positions. document skips whitespace, reads one
 * value and rejects anything after it. value dispatches on the first byte, and arrays and objects
 * recurse back into value under a depth limit from ParseOptions. Each Value records where it
 * ended, each object member also records where its key ended, and each failure is a JsonError with
 * a message and usually a line and column.
 */
#include "json/parse.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace morlinex::json {

// Without a position the message stands alone; otherwise it gains " at line L column C".
std::string JsonError::text() const {
  if (!has_position) return message;
  return message + " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
}

namespace {

class Parser {
 public:
  // Only a view is kept, so the text must outlive the Parser; parse builds it and uses it once in
  // a single expression.
  Parser(std::string_view text, ParseOptions options) : s_(text), options_(options) {}

  std::expected<Value, JsonError> document() {
    skip_ws();
    // An empty or whitespace-only text fails here, because value needs at least one byte to
    // remain.
    if (at_end()) return fail_here("EOF while parsing a value");
    auto v = value();
    if (!v) return v;
    skip_ws();
    if (!at_end()) return fail_at_current("trailing characters");
    return v;
  }

 private:
  using Result = std::expected<Value, JsonError>;

  bool at_end() const { return p_ >= s_.size(); }
  char peek() const { return s_[p_]; }

  // Column of the last byte read, counted in bytes from the line start, so a multi-byte UTF-8
  // character spans several columns.
  Position here() const {
    return Position{line_, static_cast<std::uint32_t>(p_ - line_start_)};
  }

  // Error at the byte under the cursor (counted as read).
  std::unexpected<JsonError> fail_at_current(std::string message) const {
    // One more than here, naming the unread byte itself: for "[1,]" the trailing comma error
    // points at the ']' in column 4.
    return std::unexpected(JsonError{std::move(message), Position{line_, static_cast<std::uint32_t>(p_ - line_start_ + 1)}});
  }
  // Error where reading stopped (after the last byte read).
  std::unexpected<JsonError> fail_here(std::string message) const {
    return std::unexpected(JsonError{std::move(message), here()});
  }

  void skip_ws() {
    while (p_ < s_.size()) {
      const char c = s_[p_];
      // Only space, tab, CR and LF count as whitespace, and only LF starts a new line.
      if (c == ' ' || c == '\t' || c == '\r') {
        ++p_;
      } else if (c == '\n') {
        ++p_;
        ++line_;
        line_start_ = p_;
      } else {
        break;
      }
    }
  }

  bool consume_word(std::string_view word) {
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (p_ + k >= s_.size() || s_[p_ + k] != word[k]) {
        // On a mismatch the cursor stays on the first byte that differs, so the caller's error
        // column points at it: "nulx" fails at the x.
        p_ += k;
        return false;
      }
    }
    p_ += word.size();
    return true;
  }

  Result value() {
    // Every caller checks at_end first, so peek always has a byte here.
    switch (peek()) {
      case 'n': return literal("null", Value::null());
      case 't': return literal("true", Value::boolean(true));
      case 'f': return literal("false", Value::boolean(false));
      case '"': {
        ++p_;
        auto s = string_body();
        if (!s) return std::unexpected(s.error());
        Value v = Value::string(std::move(*s));
        // set_end records the position just after the closing quote.
        v.set_end(here());
        return v;
      }
      case '[': return array();
      case '{': return object();
      default:
        // A leading '+' or '.' does not start a number and falls to "expected value".
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
        return fail_at_current("expected value");
    }
  }

  Result literal(std::string_view word, Value v) {
    if (!consume_word(word)) {
      if (at_end()) return fail_here("EOF while parsing a value");
      return fail_at_current("expected ident");
    }
    v.set_end(here());
    return v;
  }

  std::expected<void, JsonError> enter() {
    // depth_ counts open containers including this one: with max_depth 2, "[[1]]" parses but
    // "[[[1]]]" fails at the third '['.
    if (++depth_ > options_.max_depth) return fail_at_current("recursion limit exceeded");
    return {};
  }

  Result array() {
    if (auto e = enter(); !e) return std::unexpected(e.error());
    ++p_;  // '['
    std::vector<Value> items;
    skip_ws();
    if (at_end()) return fail_here("EOF while parsing a list");
    if (peek() == ']') {
      ++p_;
    } else {
      for (;;) {
        auto item = value();
        if (!item) return item;
        items.push_back(std::move(*item));
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing a list");
        if (peek() == ']') {
          ++p_;
          break;
        }
        if (peek() != ',') return fail_at_current("expected `,` or `]`");
        ++p_;
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing a value");
        // After a comma another value must follow; a closing bracket there is a trailing comma,
        // not an empty item.
        if (peek() == ']') return fail_at_current("trailing comma");
      }
    }
    // depth_ drops only when the container closes, so sibling containers do not add up.
    --depth_;
    Value v = Value::array(std::move(items));
    v.set_end(here());
    return v;
  }

  Result object() {
    if (auto e = enter(); !e) return std::unexpected(e.error());
    ++p_;  // '{'
    std::vector<ObjectMember> members;
    skip_ws();
    if (at_end()) return fail_here("EOF while parsing an object");
    if (peek() == '}') {
      ++p_;
    } else {
      for (;;) {
        // Also reached right after a comma, so a non-string key there fails with this message.
        if (peek() != '"') return fail_at_current("key must be a string");
        ++p_;
        auto key = string_body();
        if (!key) return std::unexpected(key.error());
        const Position key_end = here();
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing an object");
        if (peek() != ':') return fail_at_current("expected `:`");
        ++p_;
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing a value");
        auto member = value();
        if (!member) return member;
        // Members are appended in text order and duplicate keys are not merged; each member keeps
        // the position just after its key's closing quote.
        members.push_back(ObjectMember{std::move(*key), std::move(*member), key_end});
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing an object");
        if (peek() == '}') {
          ++p_;
          break;
        }
        if (peek() != ',') return fail_at_current("expected `,` or `}`");
        ++p_;
        skip_ws();
        if (at_end()) return fail_here("EOF while parsing a value");
        if (peek() == '}') return fail_at_current("trailing comma");
      }
    }
    --depth_;
    Value v = Value::object(std::move(members));
    v.set_end(here());
    return v;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Reads exactly four hex digits of either case, most significant first, and leaves the cursor
  // after them.
  std::expected<std::uint32_t, JsonError> hex4() {
    std::uint32_t unit = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail_here("EOF while parsing a string");
      const int d = hex_digit(peek());
      if (d < 0) return fail_at_current("invalid escape");
      unit = unit * 16 + static_cast<std::uint32_t>(d);
      ++p_;
    }
    return unit;
  }

  // cp never exceeds U+10FFFF here: the largest surrogate pair gives 0x10000 + (0x3FF << 10) +
  // 0x3FF = 0x10FFFF.
  static void append_utf8(std::string& out, std::uint32_t cp) {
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

  std::expected<void, JsonError> escape(std::string& out) {
    if (at_end()) return fail_here("EOF while parsing a string");
    const char c = peek();
    ++p_;
    switch (c) {
      case '"': out.push_back('"'); return {};
      case '\\': out.push_back('\\'); return {};
      case '/': out.push_back('/'); return {};
      case 'b': out.push_back('\b'); return {};
      case 'f': out.push_back('\f'); return {};
      case 'n': out.push_back('\n'); return {};
      case 'r': out.push_back('\r'); return {};
      case 't': out.push_back('\t'); return {};
      case 'u': break;
      // Steps back so the error column names the character after the backslash.
      default: --p_; return fail_at_current("invalid escape");
    }
    auto unit = hex4();
    if (!unit) return std::unexpected(unit.error());
    std::uint32_t cp = *unit;
    // A low surrogate with no high one before it is rejected, and the error is placed after its
    // four digits.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (p_ + 1 >= s_.size() || s_[p_] != '\\' || s_[p_ + 1] != 'u') {
        if (p_ >= s_.size()) return fail_here("EOF while parsing a string");
        return fail_here("lone leading surrogate in hex escape");
      }
      p_ += 2;
      auto low = hex4();
      if (!low) return std::unexpected(low.error());
      if (*low < 0xDC00 || *low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, cp);
    return {};
  }

  // Length of the UTF-8 sequence starting at p_, or 0 when it is not well formed.
  std::size_t utf8_sequence_length() const {
    const auto b0 = static_cast<unsigned char>(s_[p_]);
    auto cont = [&](std::size_t k) {
      return p_ + k < s_.size() && (static_cast<unsigned char>(s_[p_ + k]) & 0xC0) == 0x80;
    };
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s_[p_ + k]); };
    // Lead bytes 0x80 to 0xC1 and from 0xF5 upward never start a valid sequence and fall through
    // to 0; 0xC0 and 0xC1 could only begin overlong two-byte forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      if (!cont(1) || !cont(2)) return 0;
      if (b0 == 0xE0 && byte(1) < 0xA0) return 0;  // overlong
      if (b0 == 0xED && byte(1) > 0x9F) return 0;  // surrogate
      return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      if (!cont(1) || !cont(2) || !cont(3)) return 0;
      if (b0 == 0xF0 && byte(1) < 0x90) return 0;  // overlong
      if (b0 == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
      return 4;
    }
    return 0;
  }

  std::expected<std::string, JsonError> string_body() {
    std::string out;
    for (;;) {
      std::size_t run = p_;
      while (run < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[run]);
        // Plain ASCII bytes other than quote and backslash are copied in one run; the scan stops
        // at any byte that needs a check.
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++run;
      }
      out.append(s_.data() + p_, run - p_);
      p_ = run;
      if (at_end()) return fail_here("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++p_;
        return out;
      }
      if (c == '\\') {
        ++p_;
        if (auto e = escape(out); !e) return std::unexpected(e.error());
        continue;
      }
      // Raw control bytes must be escaped; 0x7F is not below 0x20 and passes as plain text.
      if (c < 0x20) return fail_at_current("control character (\\u0000-\\u001F) found while parsing a string");
      const std::size_t len = utf8_sequence_length();
      if (len == 0) return fail_at_current("invalid UTF-8 in string");
      // Well-formed multi-byte sequences are copied unchanged, so the output stays valid UTF-8.
      out.append(s_.data() + p_, len);
      p_ += len;
    }
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  Result number() {
    const std::size_t start = p_;
    const bool negative = peek() == '-';
    if (negative) ++p_;
    if (at_end()) return fail_here("EOF while parsing a value");
    // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
    // rejects the 1, as trailing characters at top level.
    if (peek() == '0') {
      ++p_;
    } else if (is_digit(peek())) {
      while (!at_end() && is_digit(peek())) ++p_;
    } else {
      return fail_at_current("invalid number");
    }
    // Any fraction or exponent makes the literal a float even when its value is whole, so 1.0 and
    // 1e2 are Float.
    bool integer_literal = true;
    if (!at_end() && peek() == '.') {
      integer_literal = false;
      ++p_;
      if (at_end()) return fail_here("EOF while parsing a value");
      if (!is_digit(peek())) return fail_at_current("invalid number");
      while (!at_end() && is_digit(peek())) ++p_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integer_literal = false;
      ++p_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++p_;
      if (at_end()) return fail_here("EOF while parsing a value");
      if (!is_digit(peek())) return fail_at_current("invalid number");
      while (!at_end() && is_digit(peek())) ++p_;
    }
    // The literal includes the sign, and classify stores it verbatim in Number::text.
    const std::string_view literal = s_.substr(start, p_ - start);
    auto n = classify(literal, negative, integer_literal);
    if (!n) return std::unexpected(n.error());
    Value v = Value::number(std::move(*n));
    v.set_end(here());
    return v;
  }

  std::expected<Number, JsonError> classify(std::string_view literal, bool negative, bool integer_literal) {
    Number n;
    n.text = std::string(literal);
    if (integer_literal) {
      const std::string_view digits = negative ? literal.substr(1) : literal;
      std::uint64_t magnitude = 0;
      // from_chars fails when the magnitude needs more than 64 bits, which sends the literal on to
      // the float path.
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      if (r.ec == std::errc()) {
        if (!negative) {
          n.kind = Number::Kind::Unsigned;
          n.u = magnitude;
          // f is filled for integers too, so every returned Number has a double view.
          n.f = static_cast<double>(magnitude);
          return n;
        }
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
        // A magnitude of 2^63 is allowed and mapped straight to int64 min, because negating it as
        // an int64 would overflow. Zero is excluded, so "-0" keeps its sign as a float.
        if (magnitude != 0 && magnitude <= min_magnitude) {
          n.kind = Number::Kind::Negative;
          n.i = magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(magnitude);
          n.f = static_cast<double>(n.i);
          return n;
        }
        // "-0" and integers beyond 64 bits are kept as floats.
      }
    }
    n.kind = Number::Kind::Float;
    double f = 0.0;
    const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), f);
    // from_chars reports both overflow and underflow as out of range, and decimal_magnitude tells
    // them apart: 1e400 is an error, while 1e-400 reads as a zero with the literal's sign.
    if (r.ec == std::errc::result_out_of_range) {
      if (decimal_magnitude(literal) > 0) return fail_here("number out of range");
      f = negative ? -0.0 : 0.0;  // underflow reads as zero
    } else if (r.ec != std::errc() || r.ptr != literal.data() + literal.size()) {
      return fail_here("invalid number");
    }
    n.f = f;
    return n;
  }

  // Rough decimal exponent of a literal's leading significant digit: > 0 for huge, <= 0 for tiny.
  static long long decimal_magnitude(std::string_view literal) {
    // Example: 1e400 gives exponent 400 plus one integer digit, 401; 0.001e-400 gives -400 minus
    // two leading fraction zeros, -402.
    long long exponent = 0;
    const std::size_t e = literal.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view digits = literal.substr(e + 1);
      bool neg = false;
      if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        neg = digits[0] == '-';
        digits.remove_prefix(1);
      }
      long long x = 0;
      for (char c : digits) {
        x = x * 10 + (c - '0');
        // Stops accumulating once past a billion, so a long exponent cannot overflow x; the sign
        // then decides whether the result is huge or tiny.
        if (x > 1000000000LL) break;
      }
      exponent = neg ? -x : x;
    }
    const std::string_view mantissa = literal.substr(0, e);
    long long int_digits = 0;
    bool leading = true;
    long long leading_fraction_zeros = 0;
    bool in_fraction = false;
    for (char c : mantissa) {
      if (c == '-') continue;
      if (c == '.') {
        in_fraction = true;
        continue;
      }
      if (leading && c == '0') {
        if (in_fraction) ++leading_fraction_zeros;
        continue;
      }
      if (leading) leading = false;
      if (!in_fraction) ++int_digits;
    }
    // A mantissa of only zeros means the value is zero, which is reported as not huge.
    if (leading) return -1;  // all zeros
    return int_digits > 0 ? exponent + int_digits : exponent - leading_fraction_zeros;
  }

  std::string_view s_;
  ParseOptions options_;
  std::size_t p_ = 0;
  // Lines count from 1; line_start_ is the byte offset where the current line begins, and columns
  // are measured from it.
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;
  // Number of open containers around the cursor, compared against options_.max_depth in enter.
  std::uint32_t depth_ = 0;
};

}  // namespace

std::expected<Value, JsonError> parse(std::string_view text, ParseOptions options) {
  return Parser(text, options).document();
}

}  // namespace morlinex::json
