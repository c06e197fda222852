/*
 * Walks a JSON value alongside a bindings type description and reports the first place where they
 * part, as a path and a reason. Checker recurses through the DataType kinds. At each named type it
 * builds a fresh substitution for that type's generic parameters, then checks records by their
 * wire keys and enumerations by their tagged or single-key form. The Direction it holds decides
 * how strict it is: written values must match key order exactly and use the shortest f32 text,
 * while read values need not. BindingsOracle holds the type collection and the command signatures,
 * finds the type of a command's reply, rejection or channel message, and hands it to
 * wire_mismatch.
 */
#include "support/bindings_wire.h"

#include <algorithm>
#include <limits>
#include <map>

#include "bindings/command_signatures.h"
#include "bindings/wire_names.h"
#include "json/write.h"

namespace morlinex::testing {

using namespace bindings;

namespace {

using Mismatch = std::optional<std::string>;
using Substitution = std::map<std::string, DataType>;

// Every mismatch reads "path: reason", for example "$.devices[0]: expected an array".
Mismatch at(const std::string& path, std::string_view what) { return path + ": " + std::string(what); }

// Integer bounds stored as magnitudes, so both ends of an i64 fit in uint64 without a negative
// number.
struct IntegerRange {
  bool is_signed;
  std::uint64_t max;  // largest positive value
  std::uint64_t min_magnitude;  // magnitude of the most negative value (signed only)
};

// U128 and Usize share U64's bounds, and I128 and Isize share I64's bounds; primitives that are
// not integers give nullopt.
std::optional<IntegerRange> integer_range(Primitive p) {
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  switch (p) {
    case Primitive::U8: return IntegerRange{false, 0xFF, 0};
    case Primitive::U16: return IntegerRange{false, 0xFFFF, 0};
    case Primitive::U32: return IntegerRange{false, 0xFFFFFFFF, 0};
    case Primitive::U64:
    case Primitive::U128:
    case Primitive::Usize: return IntegerRange{false, all, 0};
    case Primitive::I8: return IntegerRange{true, 0x7F, 0x80};
    case Primitive::I16: return IntegerRange{true, 0x7FFF, 0x8000};
    case Primitive::I32: return IntegerRange{true, 0x7FFFFFFF, 0x80000000};
    case Primitive::I64:
    case Primitive::I128:
    case Primitive::Isize: return IntegerRange{true, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000};
    default: return std::nullopt;
  }
}

class Checker {
 public:
  Checker(const TypeCollection& types, Direction direction) : types_(types), direction_(direction) {}

  // Checks depth-first and returns the first mismatch found, so one bad list item stops the rest
  // of the walk. Unknown accepts any value, and Nullable accepts null before it looks at the inner
  // type.
  Mismatch check(const json::Value& v, const DataType& t, const std::string& path, const Substitution& subst) const {
    switch (t.kind) {
      case DataType::Kind::Primitive: return check_primitive(v, t.primitive, path);
      case DataType::Kind::Nullable: return v.is_null() ? std::nullopt : check(v, t.inner(), path, subst);
      case DataType::Kind::List: {
        if (!v.is_array()) return at(path, "expected an array");
        for (std::size_t k = 0; k < v.items().size(); ++k) {
          if (auto m = check(v.items()[k], t.inner(), path + "[" + std::to_string(k) + "]", subst)) return m;
        }
        return std::nullopt;
      }
      case DataType::Kind::Unknown: return std::nullopt;
      case DataType::Kind::Unit: return v.is_null() ? std::nullopt : at(path, "expected null");
      case DataType::Kind::Channel: return v.is_string() ? std::nullopt : at(path, "expected a channel name");
      case DataType::Kind::Generic: {
        const auto bound = subst.find(t.name);
        if (bound == subst.end()) return at(path, "unbound generic parameter " + t.name);
        // The bound type is checked with an empty substitution because resolved() has already
        // replaced every generic name inside it with the outer binding.
        return check(v, bound->second, path, {});
      }
      case DataType::Kind::Named: return check_named(v, t, path, subst);
    }
    return at(path, "unknown kind of type description");
  }

 private:
  // An integer must be an integer literal within range. For I8, -128 gives magnitude 128, which is
  // at most min_magnitude 0x80 and passes; -129 gives 129 and fails.
  Mismatch check_primitive(const json::Value& v, Primitive p, const std::string& path) const {
    switch (p) {
      case Primitive::Bool: return v.is_bool() ? std::nullopt : at(path, "expected true or false");
      case Primitive::String: return v.is_string() ? std::nullopt : at(path, "expected a string");
      case Primitive::F32: return check_f32(v, path);
      case Primitive::F64: return v.is_number() ? std::nullopt : at(path, "expected a number");
      default: break;
    }
    // Primitives not handled by the switch above are taken as integers here.
    const IntegerRange range = *integer_range(p);
    const std::string expected = "expected an integer of type " + std::string(primitive_name(p));
    if (!v.is_number() || !v.as_number().is_integer_literal()) return at(path, expected);
    const json::Number& n = v.as_number();
    // A number the parser kept as Unsigned is only compared with max. Any other integer literal is
    // read through n.i, which unsigned types reject.
    if (n.kind == json::Number::Kind::Unsigned) return n.u <= range.max ? std::nullopt : at(path, expected);
    if (!range.is_signed) return at(path, expected);
    // Negating INT64_MIN would overflow, so its magnitude is written out directly.
    const std::uint64_t magnitude = n.i == std::numeric_limits<std::int64_t>::min()
                                        ? 0x8000000000000000
                                        : static_cast<std::uint64_t>(-n.i);
    return magnitude <= range.min_magnitude ? std::nullopt : at(path, expected);
  }

  /// A written single-precision value is the shortest text of a single-precision number:
  /// a double's extra digits mean the writer holds a different type than the bindings say.
  Mismatch check_f32(const json::Value& v, const std::string& path) const {
    if (!v.is_number()) return at(path, "expected a number");
    // A read value passes as any number; only written values are held to the single-precision text
    // rule.
    if (direction_ == Direction::Read) return std::nullopt;
    const json::Number& n = v.as_number();
    const auto narrowed = static_cast<float>(n.f);
    // An integer literal exactly representable as a float passes: 3 narrows to 3.0f, which widens
    // back to 3.0.
    if (n.is_integer_literal() && static_cast<double>(narrowed) == n.f) return std::nullopt;
    const std::string single = json::format_f32(narrowed);
    // The original text must equal format_f32's text of the narrowed value, so a double's longer
    // rendering of a float, such as 0.30000001192092896 for 0.3f, fails.
    if (n.text == single) return std::nullopt;
    return at(path, "expected a single-precision number, got " + n.text + " (as f32: " + single + ")");
  }

  // The named type must be registered and receive as many type arguments as it declares generics.
  // Each argument is resolved against the outer substitution first: with outer {T: U32}, the
  // argument List<T> becomes List<U32> for the target's own parameter name. Records use the rename
  // rule for this direction and have no tag key.
  Mismatch check_named(const json::Value& v, const DataType& t, const std::string& path, const Substitution& outer) const {
    const NamedType* target = types_.find(t.name);
    if (target == nullptr) return at(path, t.name + " is not registered");
    if (target->generics.size() != t.parameters.size()) return at(path, "wrong number of type arguments for " + t.name);
    Substitution subst;
    for (std::size_t k = 0; k < t.parameters.size(); ++k) {
      subst[target->generics[k]] = resolved(t.parameters[k], outer);
    }
    if (target->shape == NamedType::Shape::Record) return check_fields(v, *target, target->fields, target->attributes.rename(direction_), {}, path, subst);
    return check_enumeration(v, *target, path, subst);
  }

  // Recursively replaces generic names found in subst through every parameter. A name not found
  // stays generic, so check() later reports it as unbound.
  static DataType resolved(const DataType& t, const Substitution& subst) {
    if (t.kind == DataType::Kind::Generic) {
      const auto bound = subst.find(t.name);
      return bound == subst.end() ? t : bound->second;
    }
    DataType out = t;
    for (DataType& p : out.parameters) p = resolved(p, subst);
    return out;
  }

  /// The members of a record (or of a struct variant, after `skip` leading keys).
  Mismatch check_fields(const json::Value& v, const NamedType& owner, const std::vector<Field>& fields, RenameRule rule,
                        std::optional<std::string> tag, const std::string& path, const Substitution& subst) const {
    if (!v.is_object()) return at(path, "expected an object (" + owner.name + ")");
    // The expected key list is the tag first (for an internally tagged variant), then each field's
    // wire name under the rule, in declared order.
    std::vector<std::string> keys;
    if (tag) keys.push_back(*tag);
    for (const Field& f : fields) keys.push_back(field_wire_name(f.name, rule));
    const auto& members = v.members();
    // When writing, the actual keys must equal the expected list exactly, so an extra, missing or
    // reordered key fails: [b, a] against [a, b] is a mismatch. When reading, unknown keys are
    // ignored.
    if (direction_ == Direction::Write) {
      std::vector<std::string> actual;
      for (const auto& m : members) actual.push_back(m.key);
      if (actual != keys) return at(path, "keys " + joined(actual) + ", expected " + joined(keys) + " (" + owner.name + ")");
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
      // Field k's key sits one place later when a tag leads the list.
      const std::string& key = keys[k + (tag ? 1 : 0)];
      const json::Value* member = v.find(key);
      if (member == nullptr) {
        // A missing key passes only for types whose missing fields take defaults. When writing,
        // the key-list comparison has already caught it.
        if (owner.attributes.missing_fields_default) continue;
        return at(path, "missing key " + key + " (" + owner.name + ")");
      }
      if (auto m = check(*member, fields[k].type, path + "." + key, subst)) return m;
    }
    return std::nullopt;
  }

  // With a tag attribute, the value must be an object whose tag key holds a string naming a
  // variant. A newtype variant's content is that same object without the tag, and a struct
  // variant's fields are checked with the tag as the leading key and no renaming. Without a tag
  // attribute, unit variants are bare strings and the others are single-key objects such as
  // {"Move": {...}}. The first variant whose form fits decides the result.
  Mismatch check_enumeration(const json::Value& v, const NamedType& t, const std::string& path,
                             const Substitution& subst) const {
    const RenameRule rule = t.attributes.rename(direction_);
    if (t.attributes.tag) {
      const json::Value* tag = v.is_object() ? v.find(*t.attributes.tag) : nullptr;
      if (tag == nullptr || !tag->is_string()) return at(path, "expected an object tagged by \"" + *t.attributes.tag + "\"");
      for (const Variant& variant : t.variants) {
        if (variant_wire_name(variant.name, rule) != tag->as_string()) continue;
        if (variant.shape == Variant::Shape::Newtype) return check(without(v, *t.attributes.tag), variant.fields.front().type, path, subst);
        return check_fields(v, t, variant.fields, RenameRule::None, *t.attributes.tag, path, subst);
      }
      return at(path, "\"" + tag->as_string() + "\" is no variant of " + t.name);
    }
    for (const Variant& variant : t.variants) {
      const std::string wire = variant_wire_name(variant.name, rule);
      if (variant.shape == Variant::Shape::Unit) {
        if (v.is_string() && v.as_string() == wire) return std::nullopt;
        continue;
      }
      // This variant is skipped unless the value is an object with exactly one key equal to its
      // wire name.
      if (!v.is_object() || v.members().size() != 1 || v.members().front().key != wire) continue;
      const json::Value& content = v.members().front().value;
      if (variant.shape == Variant::Shape::Newtype) return check(content, variant.fields.front().type, path + "." + wire, subst);
      return check_fields(content, t, variant.fields, RenameRule::None, std::nullopt, path + "." + wire, subst);
    }
    return at(path, "no variant of " + t.name + " has this form");
  }

  // Returns a copy of the object without the given key, so a newtype variant's content is checked
  // without its tag key; in Write direction the tag would otherwise break the key-order check.
  static json::Value without(const json::Value& object, const std::string& key) {
    json::Value out = object;
    std::erase_if(out.members(), [&](const json::ObjectMember& m) { return m.key == key; });
    return out;
  }

  // ["a", "b"] becomes "[a, b]", and an empty list becomes "[]".
  static std::string joined(const std::vector<std::string>& keys) {
    std::string out = "[";
    for (std::size_t k = 0; k < keys.size(); ++k) out += (k == 0 ? "" : ", ") + keys[k];
    return out + "]";
  }

  // Held by reference, so the Checker must not outlive the collection; wire_mismatch uses it only
  // as a temporary.
  const TypeCollection& types_;
  Direction direction_;
};

}  // namespace

// Starts at the root path "$" with no generic bindings. Per the header, the direction defaults to
// Write.
std::optional<std::string> wire_mismatch(const json::Value& value, const DataType& type, const TypeCollection& types,
                                         Direction direction) {
  return Checker(types, direction).check(value, type, "$", {});
}

// types_ is declared before signatures_, so it is already constructed when command_signatures
// receives it.
BindingsOracle::BindingsOracle() : signatures_(command_signatures(types_)) {}

// Linear search by exact name. The returned pointer points into signatures_ and stays valid as
// long as the oracle does.
const CommandSignature* BindingsOracle::signature(std::string_view command) const {
  const auto found = std::find_if(signatures_.begin(), signatures_.end(),
                                  [&](const CommandSignature& s) { return s.name == command; });
  return found == signatures_.end() ? nullptr : &*found;
}

// The result counts as a Result when it is a named type with two type arguments, and data is
// checked against the first of them, the success type.
std::optional<std::string> BindingsOracle::reply_mismatch(std::string_view command, const json::Value& data) const {
  const CommandSignature* s = signature(command);
  if (s == nullptr) return std::string(command) + " is not in the command collection";
  if (s->result.kind != DataType::Kind::Named || s->result.parameters.size() != 2) {
    return std::string(command) + " does not answer a Result";
  }
  return wire_mismatch(data, s->result.parameters[0], types_);
}

std::optional<std::string> BindingsOracle::rejection_mismatch(const json::Value& error) const {
  // A rejection is checked as the named type AppError, with no type arguments, in Write direction.
  return wire_mismatch(error, named("AppError"), types_);
}

// The argument is matched by its camelCase wire name. Its type must be a Channel, whose inner type
// is the message type that message is checked against.
std::optional<std::string> BindingsOracle::message_mismatch(std::string_view command, std::string_view argument,
                                                            const json::Value& message) const {
  const CommandSignature* s = signature(command);
  if (s == nullptr) return std::string(command) + " is not in the command collection";
  for (const CommandArgument& a : s->arguments) {
    if (field_wire_name(a.name, RenameRule::CamelCase) != argument) continue;
    if (a.type.kind != DataType::Kind::Channel) return std::string(argument) + " is not a channel argument";
    return wire_mismatch(message, a.type.inner(), types_);
  }
  return std::string(command) + " has no argument " + std::string(argument);
}

}  // namespace morlinex::testing
