#pragma once
// The type-description registry: how every command argument, result and streamed
// message looks on the wire, for the bindings generator and for wire-form checks.
//
// A named record or enumeration is registered once in a TypeCollection, with its module
// path, doc comment, fields or variants in declared order and its serialisation
// attributes; every other description refers to it by name:
//
//   DataType register_theme(TypeCollection& types) {
//     return types.define("morlinex_lib::settings", "Theme", [](TypeCollection&) {
//       return enumeration(doc({"Colour theme."}), rename_all(RenameRule::LowerCase),
//                          {unit_variant("Dark"), unit_variant("Light")});
//     });
//   }
//
// Doc comments are kept as the source has them: every line begins with one blank and
// the lines are joined by line feeds (doc() builds that form from the bare lines).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morlinex::bindings {

enum class Primitive : std::uint8_t {
  U8, U16, U32, U64, U128, Usize,
  I8, I16, I32, I64, I128, Isize,
  F32, F64, Bool, String,
};

/// "u8", "i64", "usize", "f32", "bool", "string".
std::string_view primitive_name(Primitive p);
/// 64-bit, 128-bit and pointer-size integers: describable, but no exact script number.
bool is_big_integer(Primitive p);

class DataType {
 public:
  enum class Kind : std::uint8_t {
    Primitive,
    Nullable,  // the parameter, or null
    List,      // an array of the parameter
    Unknown,   // any JSON value
    Unit,      // the empty tuple: JSON null
    Named,     // a registered record or enumeration, with its generic arguments
    Generic,   // a generic parameter of the named type being defined ("T")
    Channel,   // the shell's streaming channel over its message type
  };

  Kind kind = Kind::Unit;
  Primitive primitive = Primitive::Bool;  // Kind::Primitive
  std::string name;                       // Kind::Named and Kind::Generic
  std::vector<DataType> parameters;       // Nullable, List, Channel: one; Named: the generic arguments

  const DataType& inner() const { return parameters.front(); }

  friend bool operator==(const DataType&, const DataType&) = default;
};

DataType primitive(Primitive p);
DataType u8();
DataType u16();
DataType u32();
DataType i16();
DataType i32();
DataType f32();
DataType f64();
DataType boolean();
DataType string();
DataType nullable(DataType inner);
DataType list_of(DataType element);
DataType unknown();
DataType unit();
DataType named(std::string name, std::vector<DataType> arguments = {});
DataType generic(std::string name);
DataType channel_of(DataType message);

/// " line one\n line two": each line with its one leading blank, joined by line feeds;
/// no lines give the empty doc comment.
std::string doc(std::initializer_list<std::string_view> lines);
/// The lines of a stored doc comment, each still with its leading blank.
std::vector<std::string_view> doc_lines(std::string_view docs);

/// How declared names become wire names.
enum class RenameRule : std::uint8_t {
  None,                // as declared
  CamelCase,           // stick_trail -> stickTrail, FillRate -> fillRate
  LowerCase,           // Dark -> dark
  ScreamingSnakeCase,  // NotFound -> NOT_FOUND
};

/// Which way a value travels: written by the back end (replies, channel messages) or
/// read by it (command arguments). Attributes may differ between the two.
enum class Direction : std::uint8_t { Write, Read };

struct Attributes {
  RenameRule rename_write = RenameRule::None;
  RenameRule rename_read = RenameRule::None;
  /// Internally tagged enumeration: the variant's name stands under this key.
  std::optional<std::string> tag;
  /// Reading fills every missing field with its default.
  bool missing_fields_default = false;

  RenameRule rename(Direction d) const { return d == Direction::Write ? rename_write : rename_read; }
  friend bool operator==(const Attributes&, const Attributes&) = default;
};

/// The same rule for writing and reading.
Attributes rename_all(RenameRule rule);
Attributes no_attributes();

struct Field {
  std::string name;  // as declared (snake_case)
  DataType type;
  std::string docs;
  friend bool operator==(const Field&, const Field&) = default;
};

Field field(std::string name, DataType type, std::string docs = {});

struct Variant {
  enum class Shape : std::uint8_t { Unit, Newtype, Struct };
  std::string name;  // as declared (PascalCase, or the lower-case names of Result)
  std::string docs;
  Shape shape = Shape::Unit;
  std::vector<Field> fields;  // Newtype: one, without a name; Struct: the named fields
  friend bool operator==(const Variant&, const Variant&) = default;
};

Variant unit_variant(std::string name, std::string docs = {});
Variant newtype_variant(std::string name, DataType content, std::string docs = {});
Variant struct_variant(std::string name, std::vector<Field> fields, std::string docs = {});

struct NamedType {
  enum class Shape : std::uint8_t { Record, Enumeration };
  std::string module_path;  // "morlinex_lib::audio::model"
  std::string name;         // "AudioFrame"
  std::string docs;
  std::vector<std::string> generics;  // parameter names, in order
  Attributes attributes;
  Shape shape = Shape::Record;
  std::vector<Field> fields;      // records
  std::vector<Variant> variants;  // enumerations
  friend bool operator==(const NamedType&, const NamedType&) = default;
};

NamedType record(std::string docs, Attributes attributes, std::vector<Field> fields);
NamedType enumeration(std::string docs, Attributes attributes, std::vector<Variant> variants);

/// The named types that a set of descriptions reaches, each registered once.
class TypeCollection {
 public:
  using Definition = std::function<NamedType(TypeCollection&)>;

  /// Registers the type the first time its name is met (the definition may register
  /// the types it reaches) and returns a reference to it. A second registration of
  /// the name must give the same definition; anything else is kept as a conflict,
  /// which the generator reports.
  DataType define(std::string_view module_path, std::string_view name, const Definition& definition);

  const NamedType* find(std::string_view name) const;
  /// In the order in which they were first reached.
  std::span<const NamedType> types() const { return types_; }
  std::span<const std::string> conflicts() const { return conflicts_; }

 private:
  std::vector<NamedType> types_;
  std::vector<bool> complete_;  // false while a definition is being built
  std::vector<std::string> conflicts_;
};

}  // namespace morlinex::bindings
