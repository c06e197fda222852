// Where the reader reports a fault, and what it keeps of a document.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/parse.h"

namespace morlinex::json {
namespace {

// One malformed document and the exact text its error renders as: the message followed by the line
// and column.
struct ErrorCase {
  const char* name;
  std::string text;
  std::string expected;  // JsonError::text()
};

// The column is the 1-based position of the last character read before stopping. So an empty
// document reports column 0, and [1,] reports column 4 at the closing bracket. A CRLF pair ends a
// line only once.
TEST(JsonParse, ReportsWhatAndWhereReadingStopped) {
  const ErrorCase cases[] = {
      {"empty document", "", "EOF while parsing a value at line 1 column 0"},
      {"only white space", " \n ", "EOF while parsing a value at line 2 column 1"},
      {"trailing comma in a list", "[1,]", "trailing comma at line 1 column 4"},
      {"trailing comma in an object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"unclosed list", "[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"unclosed object", "{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"unclosed string", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"second line", "{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"third line after CRLF", "[\r\n1,\r\n x]", "expected value at line 3 column 2"},
      {"trailing characters", "{} x", "trailing characters at line 1 column 4"},
      {"two values", "1 2", "trailing characters at line 1 column 3"},
      {"key not a string", "{1: 2}", "key must be a string at line 1 column 2"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"bad escape", "\"\\x\"", "invalid escape at line 1 column 3"},
      {"control character in a string", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"lone low surrogate", "\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"lone high surrogate", "\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"invalid UTF-8", "\"\xC3\x28\"", "invalid UTF-8 in string at line 1 column 2"},
      {"leading zero", "01", "trailing characters at line 1 column 2"},
      {"fraction without digits", "1.", "EOF while parsing a value at line 1 column 2"},
      {"exponent without digits", "1e+x", "invalid number at line 1 column 4"},
      {"number beyond double range", "[1e400]", "number out of range at line 1 column 6"},
      {"plus sign", "+1", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto doc = parse(c.text);
    ASSERT_FALSE(doc.has_value()) << c.name;
    EXPECT_EQ(doc.error().text(), c.expected) << c.name;
  }
}

// Depth 127 is accepted, and the 128th opening bracket is refused at its own column, so the limit
// is 127 nested containers. A million unclosed brackets and 200 nested objects must also come back
// as errors rather than overflowing the stack.
TEST(JsonParse, NestingDeeperThanTheLimitIsRefusedWithoutExhaustingTheStack) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(127)).has_value());
  auto too_deep = parse(nested(128));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1 column 128");
  EXPECT_FALSE(parse(std::string(1'000'000, '[')).has_value());
  std::string objects;
  for (int k = 0; k < 200; ++k) objects += "{\"a\":";
  EXPECT_FALSE(parse(objects + "1" + std::string(200, '}')).has_value());
}

// Objects keep all three members in document order, the repeated b included.
TEST(JsonParse, KeepsMemberOrderDuplicatesAndNumberForms) {
  auto doc = parse(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(doc->members().size(), 3u);
  EXPECT_EQ(doc->members()[0].key, "b");
  EXPECT_EQ(doc->members()[1].key, "a");
  EXPECT_EQ(doc->find("b")->as_number().u, 3u) << "find gives the last member of a key";

  struct NumberCase {
    const char* text;
    Number::Kind kind;
    bool integer_literal;
  };
  // An integer literal stays Unsigned while it fits in 64 unsigned bits and Negative while it fits
  // in int64. One past either bound becomes Float, and so does -0, yet is_integer_literal still
  // reports that no fraction or exponent was written.
  const NumberCase numbers[] = {
      {"0", Number::Kind::Unsigned, true},
      {"18446744073709551615", Number::Kind::Unsigned, true},
      {"18446744073709551616", Number::Kind::Float, true},
      {"-1", Number::Kind::Negative, true},
      {"-9223372036854775808", Number::Kind::Negative, true},
      {"-9223372036854775809", Number::Kind::Float, true},
      {"-0", Number::Kind::Float, true},
      {"2.0", Number::Kind::Float, false},
      {"1e2", Number::Kind::Float, false},
      {"1E-2", Number::Kind::Float, false},
  };
  for (const auto& n : numbers) {
    auto v = parse(n.text);
    ASSERT_TRUE(v.has_value()) << n.text;
    EXPECT_EQ(v->as_number().kind, n.kind) << n.text;
    EXPECT_EQ(v->as_number().is_integer_literal(), n.integer_literal) << n.text;
    // The literal's own text is kept whatever kind it is read as.
    EXPECT_EQ(v->as_number().text, n.text);
  }
  // The -0 literal keeps its sign bit in the float value.
  EXPECT_TRUE(std::signbit(parse("-0")->as_number().f));
  EXPECT_EQ(parse("1e-400")->as_number().f, 0.0) << "underflow reads as zero";
}

TEST(JsonParse, DecodesEscapesAndSurrogatePairsToUtf8) {
  auto v = parse(R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->as_string(), "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  // An escaped NUL is kept as a byte inside the string rather than ending it.
  EXPECT_EQ(parse("\"\\u0000\"")->as_string(), std::string(1, '\0'));
}

}  // namespace
}  // namespace morlinex::json
