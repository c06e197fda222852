#pragma once
// A parsed JSON document that keeps what the wire rules need and a plain DOM loses:
// members in their order with duplicates, whether a number was written as an
// integer literal, its exact text, and where each value ended in the source.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morlinex::json {

/// One-based line; column counts the bytes of that line read so far (0 before its first).
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Number {
  enum class Kind : std::uint8_t {
    Unsigned,  // an integer literal that fits 0..2^64-1
    Negative,  // a negative integer literal that fits -2^63..-1 (and "-0")
    Float,     // a literal with a fraction or exponent, or an integer too large for 64 bits
  };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;     // the nearest double of the literal (always finite)
  std::string text;   // the literal as written

  bool is_integer_literal() const;
};

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  struct ObjectMember;

  Value() = default;
  // null(), array() and object() are defined below ObjectMember: clang needs the
  // member types complete wherever a Value is made.
  static Value null();
  static Value boolean(bool b);
  static Value string(std::string s);
  static Value number(Number n);
  static Value from_u64(std::uint64_t v);
  static Value from_i64(std::int64_t v);
  static Value from_f64(double v);
  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();
  static Value object(std::vector<ObjectMember> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return bool_; }
  const Number& as_number() const { return number_; }
  const std::string& as_string() const { return string_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<ObjectMember>& members() const { return members_; }
  std::vector<ObjectMember>& members() { return members_; }

  /// The last member with this key, or null when there is none.
  const Value* find(std::string_view key) const;

  /// Where the value ended in its source text (after its last character).
  Position end() const { return end_; }
  void set_end(Position p) { end_ = p; }

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  Number number_;
  std::string string_;
  std::vector<Value> items_;
  std::vector<ObjectMember> members_;
  Position end_;
};

struct Value::ObjectMember {
  std::string key;
  Value value;
  Position key_end;  // just after the key's closing quote
};

using ObjectMember = Value::ObjectMember;

inline Value Value::null() { return Value(); }
inline Value Value::array() { return array(std::vector<Value>{}); }
inline Value Value::object() { return object(std::vector<ObjectMember>{}); }

}  // namespace morlinex::json
