/*
 * Tests the bindings registry. doc prefixes each line with a space and joins the lines with
 * newlines, and doc_lines splits that text back. TypeCollection::define returns a named reference
 * and lists each type once, in the order first reached, even for a type that refers to itself.
 * Later registrations that clash are kept as conflict messages, while the first definition stays
 * in force. Big integer primitives are only flagged, not refused.
 */
#include <gtest/gtest.h>

#include "bindings/registry.h"

namespace morlinex::bindings {
namespace {

TEST(DocComments, KeepEveryLineWithItsLeadingBlank) {
  // An empty list gives an empty string, not a lone space.
  EXPECT_EQ(doc({}), "");
  EXPECT_EQ(doc({"One line."}), " One line.");
  EXPECT_EQ(doc({"First,", "second."}), " First,\n second.");
  const std::vector<std::string_view> lines = doc_lines(" First,\n second.");
  EXPECT_EQ(lines, (std::vector<std::string_view>{" First,", " second."}));
  EXPECT_TRUE(doc_lines("").empty());
}

// When a counter is given, it is increased each time define actually runs this definition.
DataType register_leaf(TypeCollection& types, int* definitions_run = nullptr) {
  return types.define("tests::model", "Leaf", [definitions_run](TypeCollection&) {
    if (definitions_run != nullptr) ++*definitions_run;
    return record(doc({"A leaf."}), rename_all(RenameRule::CamelCase), {field("leaf_value", u32())});
  });
}

TEST(TypeCollection, RegistersANamedTypeOnceAndRefersToItByName) {
  TypeCollection types;
  int runs = 0;
  const DataType first = register_leaf(types, &runs);
  const DataType second = register_leaf(types, &runs);
  EXPECT_EQ(first, named("Leaf"));
  EXPECT_EQ(second, named("Leaf"));
  ASSERT_EQ(types.types().size(), 1u);
  const NamedType* leaf = types.find("Leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->module_path, "tests::model");
  EXPECT_EQ(leaf->docs, " A leaf.");
  // rename_all sets the same rule for both writing and reading.
  EXPECT_EQ(leaf->attributes.rename_write, RenameRule::CamelCase);
  EXPECT_EQ(leaf->attributes.rename_read, RenameRule::CamelCase);
  EXPECT_TRUE(types.conflicts().empty());
}

TEST(TypeCollection, KeepsTypesInTheOrderTheyAreFirstReached) {
  TypeCollection types;
  // Outer is listed before Leaf even though Leaf's definition finishes first, so a type's place is
  // taken when define is entered; the second register_leaf adds no entry.
  types.define("tests::model", "Outer", [](TypeCollection& types) {
    return record({}, no_attributes(), {field("leaf", register_leaf(types)), field("again", register_leaf(types))});
  });
  ASSERT_EQ(types.types().size(), 2u);
  EXPECT_EQ(types.types()[0].name, "Outer");
  EXPECT_EQ(types.types()[1].name, "Leaf");
  EXPECT_EQ(types.types()[0].fields[0].type, named("Leaf"));
}

TEST(TypeCollection, AllowsATypeToReachItself) {
  TypeCollection types;
  // A std::function lets the definition call itself; the nested define for Tree returns
  // named("Tree") instead of recursing without end.
  std::function<DataType(TypeCollection&)> register_tree = [&](TypeCollection& types) {
    return types.define("tests::model", "Tree", [&](TypeCollection& types) {
      return record({}, no_attributes(), {field("children", list_of(register_tree(types)))});
    });
  };
  register_tree(types);
  ASSERT_EQ(types.types().size(), 1u);
  EXPECT_EQ(types.types()[0].fields[0].type, list_of(named("Tree")));
  EXPECT_TRUE(types.conflicts().empty());
}

TEST(TypeCollection, KeepsConflictingRegistrationsForTheGenerator) {
  TypeCollection types;
  register_leaf(types);
  // The same name in another module gives the first conflict; the same module with a u16 field
  // instead of u32 gives the second, and find still returns the first definition.
  types.define("tests::other", "Leaf", [](TypeCollection&) { return record({}, no_attributes(), {}); });
  types.define("tests::model", "Leaf", [](TypeCollection&) {
    return record(doc({"A leaf."}), rename_all(RenameRule::CamelCase), {field("leaf_value", u16())});
  });
  ASSERT_EQ(types.conflicts().size(), 2u);
  EXPECT_EQ(types.conflicts()[0], "two types are named Leaf: tests::model::Leaf and tests::other::Leaf");
  EXPECT_EQ(types.conflicts()[1], "tests::model::Leaf is registered twice with different definitions");
  EXPECT_EQ(types.find("Leaf")->fields[0].type, u32());
}

TEST(DataTypes, DescribeBigIntegersWithoutRefusingThem) {
  // These 64-bit, 128-bit and pointer-size kinds are flagged, yet primitive still builds them; the
  // exporter refuses them later.
  for (Primitive p : {Primitive::U64, Primitive::U128, Primitive::Usize, Primitive::I64, Primitive::I128,
                      Primitive::Isize}) {
    EXPECT_TRUE(is_big_integer(p)) << primitive_name(p);
    EXPECT_EQ(primitive(p).primitive, p);
  }
  for (Primitive p : {Primitive::U8, Primitive::U16, Primitive::U32, Primitive::I8, Primitive::I16, Primitive::I32,
                      Primitive::F32, Primitive::F64, Primitive::Bool, Primitive::String}) {
    EXPECT_FALSE(is_big_integer(p)) << primitive_name(p);
  }
}

}  // namespace
}  // namespace morlinex::bindings
