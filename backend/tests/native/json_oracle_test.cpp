// Cross-checks what the reader builds from every valid conformance document against an
// independent, widely used parser (used here as an oracle only).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "json/parse.h"

namespace morlinex::json {
namespace {

// Empty when the trees agree, else where they first differ.
std::string difference(const Value& ours, const nlohmann::json& theirs, const std::string& where) {
  // Walks both trees together and returns the path of the first mismatch, such as "$[2].a: bool vs
  // 1". It returns an empty string when everything matches.
  switch (ours.kind()) {
    case Value::Kind::Null:
      return theirs.is_null() ? "" : where + ": null vs " + theirs.dump();
    case Value::Kind::Bool:
      return theirs.is_boolean() && theirs.get<bool>() == ours.as_bool() ? "" : where + ": bool vs " + theirs.dump();
    case Value::Kind::String:
      return theirs.is_string() && theirs.get<std::string>() == ours.as_string() ? ""
                                                                                  : where + ": string vs " + theirs.dump();
    case Value::Kind::Number: {
      if (!theirs.is_number()) return where + ": number vs " + theirs.dump();
      const Number& n = ours.as_number();
      switch (n.kind) {
        case Number::Kind::Unsigned:
          return theirs.is_number_unsigned() && theirs.get<std::uint64_t>() == n.u ? ""
                                                                                    : where + ": " + n.text + " vs " + theirs.dump();
        case Number::Kind::Negative:
          return theirs.is_number_integer() && theirs.get<std::int64_t>() == n.i ? ""
                                                                                  : where + ": " + n.text + " vs " + theirs.dump();
        // Any numeric node of the oracle's is accepted here as long as its double value equals
        // `n.f`.
        case Number::Kind::Float:
          // "-0" is an integer to the oracle and a float (-0.0) here; the values agree.
          return theirs.get<double>() == n.f ? "" : where + ": " + n.text + " vs " + theirs.dump();
      }
      // Reached only if the number kind matched no case above.
      return where + ": number kind";
    }
    case Value::Kind::Array: {
      if (!theirs.is_array() || theirs.size() != ours.items().size()) return where + ": array vs " + theirs.dump();
      for (std::size_t k = 0; k < ours.items().size(); ++k) {
        auto d = difference(ours.items()[k], theirs[k], where + "[" + std::to_string(k) + "]");
        if (!d.empty()) return d;
      }
      return "";
    }
    case Value::Kind::Object: {
      if (!theirs.is_object()) return where + ": object vs " + theirs.dump();
      // The oracle keeps one value per key, the last one written.
      std::set<std::string> keys;
      // Collecting the keys in a set counts a repeated key once. For {"a":1,"a":2} the set holds
      // one key, which matches the oracle's single member.
      for (const auto& m : ours.members()) keys.insert(m.key);
      if (keys.size() != theirs.size()) return where + ": member count";
      for (const std::string& key : keys) {
        if (!theirs.contains(key)) return where + ": missing " + key;
        auto d = difference(*ours.find(key), theirs.at(key), where + "." + key);
        if (!d.empty()) return d;
      }
      return "";
    }
  }
  return where + ": kind";
}

TEST(JsonOracle, ValidDocumentsReadAsTheOracleReadsThem) {
  // The conformance suite is found through a directory set at build time; the test is skipped, not
  // failed, when the directory is absent.
  const auto dir = std::filesystem::path(MORLINEX_TESTDATA_DIR) / "json-test-suite" / "test_parsing";
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "JSON conformance suite not found at " << dir.string();
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Only "y_" documents are compared; each must be accepted by both parsers.
    if (!name.starts_with("y_")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto ours = parse(bytes.str());
    ASSERT_TRUE(ours.has_value()) << name;
    // Parses without exceptions; a refused document comes back as a discarded value.
    const auto theirs = nlohmann::json::parse(bytes.str(), nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(theirs.is_discarded()) << name << " is refused by the oracle";
    EXPECT_EQ(difference(*ours, theirs, "$"), "") << name;
    ++compared;
  }
  // Fails if no document was compared, for example when the directory holds no "y_" files.
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace morlinex::json
