/*
 * Builds JSON values and compares them: each factory sets the kind tag and only the field that
 * kind uses, and a number carries its kind, exact integer, nearest double and text together.
 * Equality goes by kind and content, ignoring literal text and source positions.
 */
#include "json/value.h"

#include <charconv>

namespace morlinex::json {

bool Number::is_integer_literal() const {
  // Only the text decides, so "-7" counts but "1.0" and "1e3" do not.
  return text.find_first_of(".eE") == std::string::npos;
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

Value Value::number(Number n) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_ = std::move(n);
  return v;
}

Value Value::from_u64(std::uint64_t x) {
  Number n;
  n.kind = Number::Kind::Unsigned;
  n.u = x;
  n.f = static_cast<double>(x);
  n.text = std::to_string(x);
  return number(std::move(n));
}

Value Value::from_i64(std::int64_t x) {
  // Non-negative values become Unsigned, as a parsed literal does, so 5 from either path compares
  // equal.
  if (x >= 0) return from_u64(static_cast<std::uint64_t>(x));
  Number n;
  n.kind = Number::Kind::Negative;
  n.i = x;
  n.f = static_cast<double>(x);
  n.text = std::to_string(x);
  return number(std::move(n));
}

Value Value::from_f64(double x) {
  Number n;
  n.kind = Number::Kind::Float;
  n.f = x;
  char buf[64];
  // The text is the shortest round-trip form, so 0.1 gives "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  n.text.assign(buf, r.ptr);
  return number(std::move(n));
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::object(std::vector<ObjectMember> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

const Value* Value::find(std::string_view key) const {
  // Scanning from the back makes a duplicated key yield its last value.
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

static bool same_number(const Number& a, const Number& b) {
  // Kinds must agree, so integer 1 and float 1.0 differ, while literals 1.5 and 1.50 are equal
  // since only the doubles are compared.
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Number::Kind::Unsigned: return a.u == b.u;
    case Number::Kind::Negative: return a.i == b.i;
    case Number::Kind::Float: return a.f == b.f;
  }
  return false;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Null: return true;
    case Value::Kind::Bool: return a.bool_ == b.bool_;
    case Value::Kind::Number: return same_number(a.number_, b.number_);
    case Value::Kind::String: return a.string_ == b.string_;
    case Value::Kind::Array: return a.items_ == b.items_;
    // Members compare in order with duplicates counted, so {a,b} and {b,a} differ.
    case Value::Kind::Object:
      if (a.members_.size() != b.members_.size()) return false;
      for (std::size_t k = 0; k < a.members_.size(); ++k) {
        if (a.members_[k].key != b.members_[k].key || !(a.members_[k].value == b.members_[k].value)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace morlinex::json
