/*
 * Tests the history model's JSON readers and writers without the store. Entries, summary fields,
 * new entries and payloads are each parsed from text and either accepted or rejected with a
 * message naming the fault. Payloads are normalized and capped in depth. Entries are written in
 * the pretty and compact forms and read back. Smaller checks cover tester display labels and deep
 * cloning.
 */
#include <gtest/gtest.h>

#include "history/model.h"
#include "json/parse.h"

namespace morlinex::history {
namespace {

// Parses the text and passes the document to the reader under test. If the text is not JSON, the
// test records a failure and hands the reader a null value, so the reader still produces its own
// error.
template <auto Reader>
auto read_text(std::string_view text) {
  auto doc = json::parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return Reader(doc ? *doc : json::Value::null());
}

// Reads a payload and writes it back compactly. A rejected payload records a failure and gives an
// empty string.
std::string payload_json(std::string_view text) {
  auto payload = read_text<read_payload>(text);
  EXPECT_TRUE(payload.has_value()) << text << ": " << (payload ? "" : payload.error().message);
  json::Writer w;
  if (payload) w.value(*payload);
  return w.take();
}

// A complete entry object; `leading` members come first (a second "id" there repeats it).
std::string entry_text(std::string_view leading = "", std::string_view tester = R"("gpu")") {
  return "{" + std::string(leading) + R"("id":"a","tester":)" + std::string(tester) +
         R"(,"deviceLabel":"d","createdAt":"t","appVersion":"0.1.2","osBuild":"b",)"
         R"("settingsSummary":[],"summary":[],"payload":null})";
}

struct ReadCase {
  std::string name;
  std::string text;
  std::string error;  // empty: accepted
};

// Each expected error is matched as a substring, because the full message can carry more text.
TEST(HistoryEntryReading, AcceptsOrNamesTheFault) {
  const ReadCase cases[] = {
      {"the object form", entry_text(), ""},
      {"unknown keys are skipped", entry_text(R"("note":{"x":[1]},"device_label":5,)"), ""},
      {"a wire key twice", entry_text(R"("id":"b",)"), "duplicate field `id`"},
      {"a missing field", R"({"id":"a","tester":"gpu","deviceLabel":"d","createdAt":"t","appVersion":"v",)"
                          R"("settingsSummary":[],"summary":[],"payload":1})",
       "missing field `osBuild`"},
      {"the first missing field in declared order", R"({"payload":1})", "missing field `id`"},
      {"wire strings are case-sensitive", entry_text("", R"("GPU")"),
       "unknown variant `GPU`, expected one of `gamepad`, `gpu`, `microphone`, `fullCheck`"},
      {"the one-key tester form", entry_text("", R"({"gpu":null})"), ""},
      {"a one-key tester form with a value", entry_text("", R"({"gpu":1})"), "expected unit variant"},
      {"a string field refuses numbers", R"({"id":7})", "invalid type: integer `7`, expected a string"},
      {"a list field refuses objects", R"({"id":"a","tester":"gpu","deviceLabel":"d","createdAt":"t",)"
                                       R"("appVersion":"v","osBuild":"b","settingsSummary":{},"summary":[],"payload":1})",
       "expected a sequence"},
      {"the array form", R"(["a","gpu","d","t","v","b",[["l","v"]],[["m",1,null]],{"z":1}])", ""},
      {"an array form of another length", R"(["a","gpu","d","t","v","b",[],[]])",
       "invalid length 8, expected struct HistoryEntry with 9 elements"},
      {"neither object nor array", R"("entry")", "expected struct HistoryEntry"},
  };
  for (const ReadCase& c : cases) {
    auto entry = read_text<read_history_entry>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(entry.has_value()) << c.name << ": " << (entry ? "" : entry.error().message);
    } else {
      ASSERT_FALSE(entry.has_value()) << c.name;
      EXPECT_NE(entry.error().message.find(c.error), std::string::npos) << c.name << ": " << entry.error().message;
    }
  }
}

// The one-key object form {"fullCheck": null} reads as the plain tester value, and an unknown
// member before the fields does not disturb the others.
TEST(HistoryEntryReading, TheOneKeyTesterFormAndUnknownKeysReadAsTheirValues) {
  auto entry = read_text<read_history_entry>(entry_text(R"("note":1,)", R"({"fullCheck":null})"));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->tester, TesterKind::FullCheck);
  EXPECT_EQ(entry->id, "a");
}

// In the object form the unit member is optional, and null means the same as an absent unit. The
// array form needs all three elements. The value must be a JSON number: null or a quoted number is
// rejected, as is a non-string unit. 18446744073709551615 is kept as the nearest double.
TEST(SummaryFieldReading, ValueAndUnitForms) {
  struct Case {
    std::string text;
    bool ok;
    double value;
    std::optional<std::string> unit;
  };
  const Case cases[] = {
      {R"({"label":"x","value":3})", true, 3.0, std::nullopt},
      {R"({"label":"x","value":-2.5,"unit":null})", true, -2.5, std::nullopt},
      {R"({"label":"x","value":1e2,"unit":""})", true, 100.0, ""},
      {R"({"label":"x","value":18446744073709551615,"unit":"Hz"})", true, 18446744073709551615.0, "Hz"},
      {R"(["x",1,"dBFS"])", true, 1.0, "dBFS"},
      {R"(["x",1,null])", true, 1.0, std::nullopt},
      {R"(["x",1])", false, 0, std::nullopt},  // the array form needs the unit too
      {R"({"label":"x","value":null})", false, 0, std::nullopt},
      {R"({"label":"x","value":"3"})", false, 0, std::nullopt},
      {R"({"label":"x","value":3,"unit":5})", false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto field = read_text<read_summary_field>(c.text);
    ASSERT_EQ(field.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(field->value, c.value) << c.text;
    EXPECT_EQ(field->unit, c.unit) << c.text;
  }
}

// The id, createdAt, appVersion and osBuild members are skipped here, because the store stamps
// them. The array form has five elements: tester, device label, settings, summary, payload. An
// object without settingsSummary is rejected.
TEST(NewHistoryEntryReading, SkipsTheFieldsOnlyTheStoreSets) {
  auto entry = read_text<read_new_history_entry>(
      R"({"id":"forged","createdAt":"1999","appVersion":"9","osBuild":"x","tester":"microphone",)"
      R"("deviceLabel":"Mic","settingsSummary":[{"label":"a","value":"b"}],"summary":[],"payload":[]})");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->tester, TesterKind::Microphone);
  EXPECT_EQ(entry->settings_summary, (std::vector<SettingItem>{{"a", "b"}}));
  EXPECT_TRUE(read_text<read_new_history_entry>(R"(["gamepad","Pad",[],[],null])").has_value());
  EXPECT_FALSE(read_text<read_new_history_entry>(R"({"tester":"gpu","deviceLabel":"d","summary":[],"payload":1})"));
}

// Object keys are sorted by their UTF-8 bytes, which puts "" before "Z" before "a" before "é",
// since é's first byte is above 0x7F. With duplicate keys, only the last value survives. Integer
// text stays an integer, including the full u64 and i64 ranges, while other numbers are written as
// floats with a decimal point. 2^64 no longer fits u64 and becomes a double.
TEST(PayloadReading, SortsKeysBytewiseKeepsTheLastDuplicateAndKeepsIntegers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"b": 1, "a": [true, null]})", R"({"a":[true,null],"b":1})"},
      {R"({"k": 1, "k": {"y": 2, "x": 3}, "j": 0})", R"({"j":0,"k":{"x":3,"y":2}})"},
      {R"([{"é": 1, "a": 2, "Z": 3, "": 4}])", R"([{"":4,"Z":3,"a":2,"é":1}])"},
      {"7", "7"},
      {"7.5", "7.5"},
      {"-0", "-0.0"},  // no integer has this sign
      {"1E2", "100.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {R"("text")", R"("text")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(payload_json(in), out) << in;
}

// Exactly max_payload_depth levels of nesting are accepted and one more is refused. The message
// shows that this limit is 125.
TEST(PayloadReading, RefusesNestingTheStoredFileCouldNotHold) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(read_text<read_payload>(nested(max_payload_depth)).has_value());
  auto too_deep = read_text<read_payload>(nested(max_payload_depth + 1));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "payload nested deeper than 125 levels");
}

// The device label mixes a quote, a newline, a non-ASCII letter and a control byte, so the
// writers' escaping is exercised. The payload is read from text, so its keys are already sorted.
HistoryEntry sample_entry() {
  HistoryEntry e;
  e.id = "k1x2";
  e.tester = TesterKind::FullCheck;
  e.device_label = "Pad \"1\"\né\x01";
  e.created_at = "2025-03-14T09:26:53Z";
  e.app_version = "0.1.2";
  e.os_build = "Windows 10 22H2";
  e.settings_summary = {{"FFT", "4096"}};
  e.summary = {{"Peak", 42.0, "dBFS"}, {"Ratio", 0.25, std::nullopt}};
  e.payload = *read_text<read_payload>(R"({"b":[],"a":{}})");
  return e;
}

TEST(HistoryWriting, PrettyFormHasTheStoredLayout) {
  const HistoryEntry entries[] = {sample_entry()};
  EXPECT_EQ(serialize_history_pretty(entries),
            "[\n"
            "  {\n"
            "    \"id\": \"k1x2\",\n"
            "    \"tester\": \"fullCheck\",\n"
            "    \"deviceLabel\": \"Pad \\\"1\\\"\\n\xC3\xA9\\u0001\",\n"
            "    \"createdAt\": \"2025-03-14T09:26:53Z\",\n"
            "    \"appVersion\": \"0.1.2\",\n"
            "    \"osBuild\": \"Windows 10 22H2\",\n"
            "    \"settingsSummary\": [\n"
            "      {\n"
            "        \"label\": \"FFT\",\n"
            "        \"value\": \"4096\"\n"
            "      }\n"
            "    ],\n"
            "    \"summary\": [\n"
            "      {\n"
            "        \"label\": \"Peak\",\n"
            "        \"value\": 42.0,\n"
            "        \"unit\": \"dBFS\"\n"
            "      },\n"
            "      {\n"
            "        \"label\": \"Ratio\",\n"
            "        \"value\": 0.25,\n"
            "        \"unit\": null\n"
            "      }\n"
            "    ],\n"
            "    \"payload\": {\n"
            "      \"a\": {},\n"
            "      \"b\": []\n"
            "    }\n"
            "  }\n"
            "]");
  EXPECT_EQ(serialize_history_pretty({}), "[]");
}

// The compact form is the same member order and escaping as the pretty form, with no spaces or
// line breaks.
TEST(HistoryWriting, CompactFormHasNoWhiteSpace) {
  HistoryEntry e = sample_entry();
  e.settings_summary.clear();
  e.summary.clear();
  EXPECT_EQ(serialize_history_entry(e),
            R"({"id":"k1x2","tester":"fullCheck","deviceLabel":"Pad \"1\"\n)"
            "\xC3\xA9"
            R"(\u0001","createdAt":"2025-03-14T09:26:53Z","appVersion":"0.1.2","osBuild":"Windows 10 22H2",)"
            R"("settingsSummary":[],"summary":[],"payload":{"a":{},"b":[]}})");
}

TEST(HistoryListParsing, ReadsWhatItWroteAndNamesWhereTextIsBad) {
  const HistoryEntry entries[] = {sample_entry(), sample_entry()};
  auto back = parse_history_list(" \r\n\t" + serialize_history_pretty(entries) + "\n ");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, std::vector<HistoryEntry>(std::begin(entries), std::end(entries)));

  const std::pair<std::string, std::string> bad[] = {
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"   ", "EOF while parsing a value"},
      {"\xEF\xBB\xBF[]", "at line 1 column 1"},
      {"{}", "expected a sequence"},
      {"[] []", "trailing characters at line 1 column 4"},
      {"[{\"id\":\"a\"}]", "missing field `tester` at line 1"},
  };
  for (const auto& [text, error] : bad) {
    auto r = parse_history_list(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_NE(r.error().text().find(error), std::string::npos) << text << ": " << r.error().text();
  }
}

TEST(TesterKinds, DisplayLabels) {
  EXPECT_EQ(tester_display_label(TesterKind::Gamepad), "Gamepad");
  EXPECT_EQ(tester_display_label(TesterKind::Gpu), "GPU");
  EXPECT_EQ(tester_display_label(TesterKind::Microphone), "Microphone");
  EXPECT_EQ(tester_display_label(TesterKind::FullCheck), "Full check");
}

// Renaming a payload key in the copy must leave the original unchanged, which shows that the
// payload tree is not shared.
TEST(HistoryEntries, CloneIsADeepEqualCopy) {
  const HistoryEntry original = sample_entry();
  HistoryEntry copy = clone_history_entry(original);
  EXPECT_EQ(copy, original);
  copy.payload.members()[0].key = "changed";
  EXPECT_NE(copy, original);
}

}  // namespace
}  // namespace morlinex::history
