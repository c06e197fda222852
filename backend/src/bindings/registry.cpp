/*
 * Provides the vocabulary for describing types: DataType values built by small constructors, named
 * records and enumerations with fields and variants, doc strings, and TypeCollection, which keeps
 * one entry per type name. define reserves an entry before running a definition callback, so a
 * definition can register the types it reaches and refer to itself. Name clashes and mismatched
 * re-registrations become conflict messages rather than failures, and the first entry stays.
 */
#include "bindings/registry.h"

#include <algorithm>

namespace morlinex::bindings {

std::string_view primitive_name(Primitive p) {
  switch (p) {
    case Primitive::U8: return "u8";
    case Primitive::U16: return "u16";
    case Primitive::U32: return "u32";
    case Primitive::U64: return "u64";
    case Primitive::U128: return "u128";
    case Primitive::Usize: return "usize";
    case Primitive::I8: return "i8";
    case Primitive::I16: return "i16";
    case Primitive::I32: return "i32";
    case Primitive::I64: return "i64";
    case Primitive::I128: return "i128";
    case Primitive::Isize: return "isize";
    case Primitive::F32: return "f32";
    case Primitive::F64: return "f64";
    case Primitive::Bool: return "bool";
    case Primitive::String: return "string";
  }
  // Reached for any value the switch does not list.
  return "?";
}

// True for the 64- and 128-bit integers and the two pointer-sized ones; u32, the floats, bool and
// string are false.
bool is_big_integer(Primitive p) {
  switch (p) {
    case Primitive::U64:
    case Primitive::U128:
    case Primitive::Usize:
    case Primitive::I64:
    case Primitive::I128:
    case Primitive::Isize:
      return true;
    default:
      return false;
  }
}

DataType primitive(Primitive p) {
  DataType t;
  t.kind = DataType::Kind::Primitive;
  t.primitive = p;
  return t;
}

DataType u8() { return primitive(Primitive::U8); }
DataType u16() { return primitive(Primitive::U16); }
DataType u32() { return primitive(Primitive::U32); }
DataType i16() { return primitive(Primitive::I16); }
DataType i32() { return primitive(Primitive::I32); }
DataType f32() { return primitive(Primitive::F32); }
DataType f64() { return primitive(Primitive::F64); }
DataType boolean() { return primitive(Primitive::Bool); }
DataType string() { return primitive(Primitive::String); }

namespace {

DataType wrapping(DataType::Kind kind, DataType inner) {
  DataType t;
  t.kind = kind;
  // Every wrapper has exactly one parameter: the inner, element or message type.
  t.parameters.push_back(std::move(inner));
  return t;
}

}  // namespace

DataType nullable(DataType inner) { return wrapping(DataType::Kind::Nullable, std::move(inner)); }
DataType list_of(DataType element) { return wrapping(DataType::Kind::List, std::move(element)); }
DataType channel_of(DataType message) { return wrapping(DataType::Kind::Channel, std::move(message)); }

DataType unknown() {
  DataType t;
  t.kind = DataType::Kind::Unknown;
  return t;
}

// Returns a default-constructed DataType, so its kind is whatever DataType defaults to.
DataType unit() { return DataType{}; }

DataType named(std::string name, std::vector<DataType> arguments) {
  DataType t;
  t.kind = DataType::Kind::Named;
  t.name = std::move(name);
  t.parameters = std::move(arguments);
  return t;
}

DataType generic(std::string name) {
  DataType t;
  t.kind = DataType::Kind::Generic;
  t.name = std::move(name);
  return t;
}

// Joins the lines with newlines and puts one space before each; e.g. {"a", "b"} gives " a\n b",
// and an empty list gives an empty string.
std::string doc(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    if (!out.empty()) out += '\n';
    out += ' ';
    out += line;
  }
  return out;
}

// Splits on every newline and keeps empty pieces: " a\n b" gives " a" and " b", and "x\n" gives
// "x" and an empty line. An empty string gives no lines. The views point into docs' storage.
std::vector<std::string_view> doc_lines(std::string_view docs) {
  std::vector<std::string_view> lines;
  if (docs.empty()) return lines;
  for (;;) {
    const std::size_t end = docs.find('\n');
    lines.push_back(docs.substr(0, end));
    if (end == std::string_view::npos) break;
    docs.remove_prefix(end + 1);
  }
  return lines;
}

Attributes rename_all(RenameRule rule) {
  Attributes a;
  a.rename_write = rule;
  a.rename_read = rule;
  return a;
}

Attributes no_attributes() { return Attributes{}; }

Field field(std::string name, DataType type, std::string docs) {
  return Field{std::move(name), std::move(type), std::move(docs)};
}

Variant unit_variant(std::string name, std::string docs) {
  return Variant{std::move(name), std::move(docs), Variant::Shape::Unit, {}};
}

Variant newtype_variant(std::string name, DataType content, std::string docs) {
  // The content is held as one field with an empty name and empty docs.
  return Variant{std::move(name), std::move(docs), Variant::Shape::Newtype, {Field{{}, std::move(content), {}}}};
}

Variant struct_variant(std::string name, std::vector<Field> fields, std::string docs) {
  return Variant{std::move(name), std::move(docs), Variant::Shape::Struct, std::move(fields)};
}

NamedType record(std::string docs, Attributes attributes, std::vector<Field> fields) {
  NamedType t;
  t.docs = std::move(docs);
  t.attributes = std::move(attributes);
  t.shape = NamedType::Shape::Record;
  t.fields = std::move(fields);
  return t;
}

NamedType enumeration(std::string docs, Attributes attributes, std::vector<Variant> variants) {
  NamedType t;
  t.docs = std::move(docs);
  t.attributes = std::move(attributes);
  t.shape = NamedType::Shape::Enumeration;
  t.variants = std::move(variants);
  return t;
}

DataType TypeCollection::define(std::string_view module_path, std::string_view name, const Definition& definition) {
  // Lookup is by name alone; the module path is compared only after a match, so two modules cannot
  // both own a name.
  const auto existing = std::find_if(types_.begin(), types_.end(), [&](const NamedType& t) { return t.name == name; });
  if (existing != types_.end()) {
    const auto index = static_cast<std::size_t>(existing - types_.begin());
    if (existing->module_path != module_path) {
      // The clash is only recorded; the existing entry is kept and the returned reference names
      // it.
      conflicts_.push_back("two types are named " + std::string(name) + ": " + existing->module_path + "::" +
                           std::string(name) + " and " + std::string(module_path) + "::" + std::string(name));
    } else if (complete_[index]) {
      // A reference from inside its own definition needs no second look.
      NamedType again = definition(*this);
      again.module_path = module_path;
      again.name = name;
      // Read by index, not through existing, because the callback may have registered more types
      // and reallocated types_. A mismatch is recorded and the first definition stays.
      if (!(again == types_[index])) {
        conflicts_.push_back(std::string(module_path) + "::" + std::string(name) +
                             " is registered twice with different definitions");
      }
    }
    // An incomplete entry means its definition is still running further up the stack, so only a
    // reference is returned; this ends recursion for a self-referencing type.
    return named(std::string(name));
  }

  // Reserve the place first: the definition may reach other types, and the type itself.
  const std::size_t index = types_.size();
  // The placeholder lets a recursive define find the name, and puts a type before those its
  // definition reaches; e.g. A reaching B gives A at index 0 and B at 1.
  types_.push_back(NamedType{std::string(module_path), std::string(name), {}, {}, {}, {}, {}, {}});
  complete_.push_back(false);
  NamedType built = definition(*this);
  // The name and module path are set here, replacing whatever the definition filled in.
  built.module_path = module_path;
  built.name = name;
  // Stored by index, since the definition may have pushed entries and moved the vector.
  types_[index] = std::move(built);
  complete_[index] = true;
  return named(std::string(name));
}

// Linear scan by name; the pointer stays valid only until a later define adds an entry.
const NamedType* TypeCollection::find(std::string_view name) const {
  for (const NamedType& t : types_) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

}  // namespace morlinex::bindings
