// The writer: shortest floats of their own width, escapes, and both layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/parse.h"
#include "json/write.h"

namespace morlinex::json {
namespace {

// format_f64 writes the fewest digits that parse back to the same double. Magnitudes from 1e-5 up
// to below 1e16 come out in plain decimal, and everything else in exponent form. Plain whole
// numbers gain .0, while exponent forms carry neither .0 nor a plus sign.
TEST(JsonWrite, DoublesAsTheShortestDecimalThatReadsBack) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {42.0, "42.0"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {62.5, "62.5"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {9.999999999999999e-6, "9.999999999999999e-6"},
      {1.5e-7, "1.5e-7"},
      {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e15, "1000000000000000.0"},
      {123456.789, "123456.789"},
      {1.2345678901234567e16, "1.2345678901234568e16"},
      {-1e21, "-1e21"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.value), c.expected);
    if (c.value != 0) {
      // Each nonzero case is also parsed back and must give the identical double.
      auto back = parse(format_f64(c.value));
      ASSERT_TRUE(back.has_value()) << c.expected;
      EXPECT_EQ(back->as_number().f, c.value) << c.expected << " reads back";
    }
  }
}

// format_f32 picks the shortest digits for single precision, so 0.1f prints as 0.1 rather than the
// longer decimal of its widened double. It uses the same plain and exponent thresholds as doubles.
TEST(JsonWrite, FloatsAsTheShortestDecimalOfSinglePrecision) {
  struct Case {
    float value;
    const char* expected;
  };
  const Case cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {42.0f, "42.0"},
      {0.1f, "0.1"},
      {1.1f, "1.1"},
      {16777216.0f, "16777216.0"},
      {1e-5f, "0.00001"},
      {1.5e-7f, "1.5e-7"},
      {1e16f, "1e16"},
      {-3.25f, "-3.25"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.value), c.expected);
}

// NaN and both infinities, in either width, are written as null, and the array still separates
// them with commas like any other element.
TEST(JsonWrite, NonFiniteFloatsAreNull) {
  Writer w;
  w.begin_array();
  w.f64(std::numeric_limits<double>::quiet_NaN());
  w.f64(std::numeric_limits<double>::infinity());
  w.f64(-std::numeric_limits<double>::infinity());
  w.f32(std::numeric_limits<float>::quiet_NaN());
  w.f32(-std::numeric_limits<float>::infinity());
  w.f32(1.5f);
  w.end_array();
  EXPECT_EQ(w.str(), "[null,null,null,null,null,1.5]");
}

TEST(JsonWrite, StringEscapes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x0b\x1f", 4), "\"\\u0000\\u0001\\u000b\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"a/b", "\"a/b\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    Writer w;
    w.string(c.text);
    EXPECT_EQ(w.str(), c.expected);
    EXPECT_EQ(parse(w.str())->as_string(), c.text) << "reads back";
  }
}

// Pretty layout indents two spaces per level, puts a space after each colon, and keeps empty
// arrays and objects on one line. Compact layout has no white space at all.
TEST(JsonWrite, CompactAndPrettyLayouts) {
  auto v = parse(R"({"a": [], "b": {}, "c": [1, {"d": null, "e": -2}], "f": 2.0, "g": "x"})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_json_text(*v).json, R"({"a":[],"b":{},"c":[1,{"d":null,"e":-2}],"f":2.0,"g":"x"})");
  EXPECT_EQ(to_json_text(*v, Writer::Style::Pretty).json,
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": null,\n"
            "      \"e\": -2\n"
            "    }\n"
            "  ],\n"
            "  \"f\": 2.0,\n"
            "  \"g\": \"x\"\n"
            "}");
  EXPECT_EQ(to_json_text(Value::array(), Writer::Style::Pretty).json, "[]");
  EXPECT_EQ(to_json_text(Value::object(), Writer::Style::Pretty).json, "{}");
  EXPECT_EQ(to_json_text(*parse("[[]]"), Writer::Style::Pretty).json, "[\n  []\n]");
}

TEST(JsonWrite, IntegersKeepTheirDigitsAndPrimitivesTheirOverloads) {
  auto v = parse("[18446744073709551615, -9223372036854775808, 0, 1e2]");
  // Integer literals keep their full digits at both 64-bit ends, but 1e2 was read as a float and
  // so comes back as 100.0.
  EXPECT_EQ(to_json_text(*v).json, "[18446744073709551615,-9223372036854775808,0,100.0]");
  // An empty optional writes as null, and vectors write as arrays with float elements in their
  // single-precision shortest form.
  EXPECT_EQ(to_json_text(std::optional<std::int32_t>{}).json, "null");
  EXPECT_EQ(to_json_text(std::optional<std::int32_t>{-7}).json, "-7");
  EXPECT_EQ(to_json_text(std::vector<float>{0.1f, 2.0f}).json, "[0.1,2.0]");
  EXPECT_EQ(to_json_text(std::vector<std::string>{}).json, "[]");
}

}  // namespace
}  // namespace morlinex::json
