// The typed readers: argument forms, records (duplicates, missing fields, the array
// form), enumerations, and faults located in their document.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "json/parse.h"
#include "json/read.h"

namespace morlinex::json {
namespace {

// Parses a literal the tests treat as well formed. A failed parse is recorded as a test failure,
// and a default-constructed Value is returned so the reader under test still runs.
Value doc(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// What a reader made of one literal: the value's text, or "error: <message>".
template <auto Reader>
std::string outcome(std::string_view literal) {
  // Reader is a function value passed as a template argument. read_type_t names what it yields,
  // which picks how the result is turned into text below.
  auto r = Reader(doc(literal));
  if (!r) return "error: " + r.error().message;
  if constexpr (std::is_same_v<read_type_t<Reader>, bool>) {
    return *r ? "true" : "false";
  } else if constexpr (std::is_same_v<read_type_t<Reader>, std::string>) {
    return *r;
  } else {
    // Integer results, u8 included, go through std::to_string, which prints the number rather than
    // a character.
    return std::to_string(*r);
  }
}

struct FormCase {
  const char* literal;
  std::string expected;
};

// Unsigned readers reject -0, 2.0 and 1e2 as floats even when the value would fit. A literal past
// u64 range, such as 99999999999999999999, becomes a float whose shortest form 1e20 shows in the
// message. Integers outside the target width are invalid values rather than invalid types.
TEST(JsonRead, UnsignedIntegersTakeOnlyIntegerLiteralsInRange) {
  const FormCase u8_cases[] = {
      {"0", "0"},
      {"255", "255"},
      {"256", "error: invalid value: integer `256`, expected u8"},
      {"-1", "error: invalid value: integer `-1`, expected u8"},
      {"-0", "error: invalid type: floating point `-0.0`, expected u8"},
      {"2.0", "error: invalid type: floating point `2.0`, expected u8"},
      {"1e2", "error: invalid type: floating point `100.0`, expected u8"},
      {"\"3\"", "error: invalid type: string \"3\", expected u8"},
      {"null", "error: invalid type: null, expected u8"},
      {"true", "error: invalid type: boolean `true`, expected u8"},
      {"[1]", "error: invalid type: sequence, expected u8"},
      {"99999999999999999999", "error: invalid type: floating point `1e20`, expected u8"},
  };
  for (const auto& c : u8_cases) EXPECT_EQ(outcome<read_u8>(c.literal), c.expected) << c.literal;

  const FormCase wider_cases[] = {
      {"65535", "65535"},
      {"65536", "error: invalid value: integer `65536`, expected u16"},
  };
  for (const auto& c : wider_cases) EXPECT_EQ(outcome<read_u16>(c.literal), c.expected) << c.literal;
  EXPECT_EQ(outcome<read_u32>("4294967295"), "4294967295");
  EXPECT_EQ(outcome<read_u32>("4294967296"), "error: invalid value: integer `4294967296`, expected u32");
  // Signed limits are exact: -32768 fits i16 and -32769 does not, and 2147483648 is one past the
  // i32 maximum.
  EXPECT_EQ(outcome<read_i16>("-32768"), "-32768");
  EXPECT_EQ(outcome<read_i16>("-32769"), "error: invalid value: integer `-32769`, expected i16");
  EXPECT_EQ(outcome<read_i32>("2147483648"), "error: invalid value: integer `2147483648`, expected i32");
}

TEST(JsonRead, FloatsTakeAnyNumberAndF32TakesTheNearestSingleValue) {
  struct Case {
    const char* literal;
    float expected;
  };
  // f32 rounds the decimal literal straight to single precision. 16777217 lies halfway between
  // 16777216 and 16777218, so it goes to the even 16777216. Values below the smallest subnormal
  // round to a zero of the literal's sign. Large magnitudes stay finite until they pass the
  // largest float, so 3.4028235e38 is the maximum while 3.4028236e38 is infinity.
  const Case f32_cases[] = {
      {"0.1", 0.1f},
      {"3", 3.0f},
      {"16777217", 16777216.0f},
      // Between two floats, nearer the upper one by less than a double can tell apart
      // once the literal has been rounded to double first.
      {"1.00000005960464477550", 1.00000011920928955078125f},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      {"1e-40", 1e-40f},
      {"-1e-50", -0.0f},
      {"123456789012345678901234567890", 1.2345679e29f},
      // Beyond the range the nearest single-precision value is the infinity of the sign.
      {"1e39", std::numeric_limits<float>::infinity()},
      {"-1e39", -std::numeric_limits<float>::infinity()},
      {"3.4028236e38", std::numeric_limits<float>::infinity()},
      {"1e300", std::numeric_limits<float>::infinity()},
      {"-123456789012345678901234567890123456789012", -std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : f32_cases) {
    auto r = read_f32(doc(c.literal));
    ASSERT_TRUE(r.has_value()) << c.literal << ": " << r.error().message;
    EXPECT_EQ(*r, c.expected) << c.literal;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is compared on its own to catch the
    // -1e-50 case.
    EXPECT_EQ(std::signbit(*r), std::signbit(c.expected)) << c.literal;
  }
  // Neither float reader converts strings, null or booleans.
  for (const char* not_a_number : {"\"1\"", "null", "false"}) {
    EXPECT_FALSE(read_f32(doc(not_a_number)).has_value()) << not_a_number;
    EXPECT_FALSE(read_f64(doc(not_a_number)).has_value()) << not_a_number;
  }
  EXPECT_EQ(*read_f64(doc("7")), 7.0);
  // A Negative integer at the int64 bound is -2^63, which a double holds exactly.
  EXPECT_EQ(*read_f64(doc("-9223372036854775808")), -9223372036854775808.0);
  EXPECT_EQ(*read_f64(doc("2.5e-3")), 2.5e-3);
}

// Neither reader coerces: 0 is no boolean, and neither is true in quotes. String contents, padding
// included, come back unchanged.
TEST(JsonRead, BooleansAndStringsTakeOnlyTheirOwnKind) {
  EXPECT_EQ(outcome<read_bool>("true"), "true");
  EXPECT_EQ(outcome<read_bool>("0"), "error: invalid type: integer `0`, expected a boolean");
  EXPECT_EQ(outcome<read_bool>("\"true\""), "error: invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(outcome<read_string>("\" padded \""), " padded ");
  EXPECT_EQ(outcome<read_string>("null"), "error: invalid type: null, expected a string");
}

// A list fails on its first bad element with that element's own message, and an object is never
// accepted as a sequence.
TEST(JsonRead, ListsAndNullables) {
  auto list = read_list<read_u8>(doc("[1, 2, 3]"));
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(read_list<read_u8>(doc("[]"))->empty());
  EXPECT_EQ(read_list<read_u8>(doc("[1, 300]")).error().message, "invalid value: integer `300`, expected u8");
  EXPECT_EQ(read_list<read_u8>(doc("{}")).error().message, "invalid type: map, expected a sequence");
  // read_nullable maps null to an empty optional but keeps an empty string as a present value.
  // Anything else must satisfy the inner reader, so 1 fails as a string.
  EXPECT_EQ(*read_nullable<read_string>(doc("null")), std::nullopt);
  EXPECT_EQ(*read_nullable<read_string>(doc("\"\"")), std::optional<std::string>(""));
  EXPECT_FALSE(read_nullable<read_string>(doc("1")).has_value());
}

// A record of the history's shape: two required fields and an optional unit.
struct Metric {
  std::string label;
  double value = 0;
  std::optional<std::string> unit;
};

// read_record takes either an object keyed by these names or an array of exactly three values in
// table order. Metric names the record in its error messages.
ReadResult<Metric> read_metric(const Value& v) {
  // Each FieldSpec gives the wire key, the rule for a missing key, and an assign_field instance
  // that reads the value with the named reader and stores it in the member. Required fields must
  // appear, while Absent leaves unit empty when its key is missing.
  static constexpr std::array<FieldSpec<Metric>, 3> fields = {{
      {"label", Missing::Required, &assign_field<Metric, &Metric::label, read_string>},
      {"value", Missing::Required, &assign_field<Metric, &Metric::value, read_f64>},
      {"unit", Missing::Absent, &assign_field<Metric, &Metric::unit, read_nullable<read_string>>},
  }};
  return read_record(v, "Metric", fields);
}

TEST(JsonRead, RecordsFromTheObjectAndTheArrayForm) {
  struct Case {
    const char* name;
    const char* text;
    std::string expected;  // "label|value|unit" or the located error text
  };
  // Key matching is exact, so Label and unit_ count as unknown keys and are skipped. Positions
  // point at the last character read: a duplicate at the closing quote of its second key, a
  // missing field at the object's closing brace once every key has been seen, a wrong field form
  // at the end of its value, and a bad array length at the closing bracket.
  const Case cases[] = {
      {"all fields", R"({"label": "x", "value": 3, "unit": "Hz"})", "x|3|Hz"},
      {"unit missing is absent", R"({"label": "x", "value": 1.5})", "x|1.5|-"},
      {"unit null is absent", R"({"label": "x", "value": 1.5, "unit": null})", "x|1.5|-"},
      {"unknown keys skipped whatever they hold", R"({"note": [{"deep": 1}], "label": "x", "value": 0, "Label": 5})",
       "x|0|-"},
      {"snake case is no wire key", R"({"label": "x", "value": 0, "unit_": 1})", "x|0|-"},
      {"duplicate key named where it stands", "{\"label\": \"x\",\n \"label\": \"y\", \"value\": 1}",
       "duplicate field `label` at line 2 column 8"},
      {"duplicate of an optional field", R"({"label": "x", "value": 1, "unit": null, "unit": "s"})",
       "duplicate field `unit` at line 1 column 47"},
      {"first missing field in declared order", R"({"unit": "s"})", "missing field `label` at line 1 column 13"},
      {"missing second field", R"({"label": "x"})", "missing field `value` at line 1 column 14"},
      {"wrong field form", R"({"label": "x", "value": null})", "invalid type: null, expected f64 at line 1 column 28"},
      {"array form", R"(["x", 2, null])", "x|2|-"},
      {"array form with unit", R"(["x", 2, "dB"])", "x|2|dB"},
      {"array form needs every value", R"(["x", 2])", "invalid length 2, expected struct Metric with 3 elements at line 1 column 8"},
      {"array form too long", R"(["x", 2, null, 4])", "invalid length 4, expected struct Metric with 3 elements at line 1 column 17"},
      {"neither object nor array", "\"x\"", "invalid type: string \"x\", expected struct Metric at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto r = read_document(c.text, read_metric);
    std::string got;
    if (r) {
      char value[32];
      // %g prints 3.0 as 3 and keeps 1.5 as 1.5, and an absent unit shows as a dash. Together
      // these give the label|value|unit text compared above.
      std::snprintf(value, sizeof value, "%g", r->value);
      got = r->label + "|" + value + "|" + r->unit.value_or("-");
    } else {
      got = r.error().text();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

enum class Tester : std::uint8_t { Gamepad, Gpu, Microphone, FullCheck };
// Names are matched by position, so the wire string at index 1, gpu, reads as the enumerator with
// value 1, Gpu.
constexpr std::array<std::string_view, 4> tester_names = {"gamepad", "gpu", "microphone", "fullCheck"};

TEST(JsonRead, EnumerationsFromTheirWireStringsAndTheSingleKeyForm) {
  struct Case {
    const char* text;
    EnumForms forms;
    std::string expected;  // variant index or error message
  };
  // Wire names match exactly, case included. StringOrSingleKey also takes an object with exactly
  // one known key whose value is null, while StringOnly refuses any object. An empty object fails
  // the single-key rule just as one with two keys does.
  const Case cases[] = {
      {"\"gpu\"", EnumForms::StringOnly, "1"},
      {"\"fullCheck\"", EnumForms::StringOnly, "3"},
      {"\"GPU\"", EnumForms::StringOnly,
       "unknown variant `GPU`, expected one of `gamepad`, `gpu`, `microphone`, `fullCheck`"},
      {"\"\"", EnumForms::StringOnly, "unknown variant ``, expected one of `gamepad`, `gpu`, `microphone`, `fullCheck`"},
      {R"({"gpu": null})", EnumForms::StringOrSingleKey, "1"},
      {R"({"gpu": null})", EnumForms::StringOnly, "invalid type: map, expected enum Tester"},
      {R"({"gpu": 1})", EnumForms::StringOrSingleKey, "invalid type: integer `1`, expected unit variant"},
      {R"({"gpu": null, "cpu": null})", EnumForms::StringOrSingleKey, "invalid value: map, expected map with a single key"},
      {R"({})", EnumForms::StringOrSingleKey, "invalid value: map, expected map with a single key"},
      {R"({"cpu": null})", EnumForms::StringOrSingleKey,
       "unknown variant `cpu`, expected one of `gamepad`, `gpu`, `microphone`, `fullCheck`"},
      {"1", EnumForms::StringOrSingleKey, "invalid type: integer `1`, expected enum Tester"},
      {"null", EnumForms::StringOnly, "invalid type: null, expected enum Tester"},
  };
  for (const auto& c : cases) {
    auto r = read_enum<Tester>(doc(c.text), tester_names, "Tester", c.forms);
    // A success prints the enumerator's numeric value so it can be compared with the same strings
    // as an error message.
    EXPECT_EQ(r ? std::to_string(static_cast<int>(*r)) : r.error().message, c.expected) << c.text;
  }
  // The names passed in, not the enum type, set the choices and their wording. With two names the
  // message reads `dark` or `light` instead of one of.
  constexpr std::array<std::string_view, 2> two = {"dark", "light"};
  EXPECT_EQ(read_enum<Tester>(doc("\"Light\""), two, "Theme", EnumForms::StringOnly).error().message,
            "unknown variant `Light`, expected `dark` or `light`");
}

// A Value built in code has no source position, so located() renders the message with no line and
// column suffix.
TEST(JsonRead, FaultsOfBuiltValuesCarryNoPosition) {
  const ReadError e = read_bool(Value::from_u64(1)).error();
  EXPECT_EQ(e.located().text(), "invalid type: integer `1`, expected a boolean");
}

}  // namespace
}  // namespace morlinex::json
