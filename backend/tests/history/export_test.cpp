/*
 * Tests the pure renderers for CSV rows, metric numbers, HTML escaping and report sections, then
 * the three export commands run through the harness. The fixture saves two entries with
 * history_save and keeps their ids in save order. Each test then sends an id selection plus a
 * target path as JSON and compares the written file byte for byte with the renderer's output for
 * the matching stored entries. Other tests check that failures leave an existing target and the
 * history store untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "history/export.h"
#include "history/html_report.h"
#include "history/store.h"
#include "support/files.h"
#include "support/harness.h"
#include "text/utf.h"

namespace morlinex::history {
namespace {

using testing::read_bytes;
using testing::CommandHarness;
using testing::Reply;

// A field is quoted only when it holds a comma, a double quote, CR or LF, and any inner quote is
// doubled. Leading spaces, semicolons, tabs and non-ASCII text pass through as they are. Every row
// ends in CRLF, so an empty list and a single empty field both give just "\r\n".
TEST(CsvRow, QuotesOnlyFieldsThatNeedIt) {
  const std::pair<std::vector<std::string>, std::string_view> cases[] = {
      {{}, "\r\n"},
      {{""}, "\r\n"},
      {{"", ""}, ",\r\n"},
      {{"plain", " leading space"}, "plain, leading space\r\n"},
      {{"a,b"}, "\"a,b\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
      {{"é;tab\t"}, "é;tab\t\r\n"},
  };
  for (const auto& [fields, line] : cases) EXPECT_EQ(csv_row(fields), line);
}

// Values are rounded to four decimals, trailing zeros are dropped, and a whole result has no
// decimal point. A negative value that rounds away keeps its sign ("-0"), while -0.0 itself gives
// "0". In the tie case 0.09375, the fourth digit 7 is odd, so the value rounds up to "0.0938". NaN
// and both infinities give an empty string.
TEST(FormatMetricValue, WholeNumbersOrFourDecimalsWithoutTrailingZeros) {
  const std::pair<double, std::string_view> cases[] = {
      {42, "42"},
      {-3, "-3"},
      {2.5, "2.5"},
      {3.14159, "3.1416"},
      {0.00001, "0"},
      {-0.00001, "-0"},
      {1e15, "1000000000000000"},
      {2.00004, "2"},
      {0.12345, "0.1235"},
      {-0.0, "0"},
      {999999999999999.0, "999999999999999"},
      {0.03125, "0.0312"},  // an exact tie goes to the even digit
      {0.09375, "0.0938"},
      {1e20, "100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {-std::numeric_limits<double>::infinity(), ""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_metric_value(value), text) << value;
  // The largest double is written out in full as a 309-digit integer, with no exponent form.
  EXPECT_EQ(format_metric_value(std::numeric_limits<double>::max()).size(), 309u);
}

// Each special character is replaced in a single pass, so an existing entity such as "&amp;" has
// its ampersand escaped again. Non-ASCII text is left as it is.
TEST(EscapeHtml, ReplacesTheFiveSpecialCharactersOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"<a & b>", "&lt;a &amp; b&gt;"},
      {"it's \"x\"", "it&#39;s &quot;x&quot;"},
      {"&amp;", "&amp;amp;"},
      {"é — ü", "é — ü"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_html(text), escaped);
}

// The separating space and the unit are written whenever the unit is present, even when it is
// empty. Only a null unit drops both. The label and the unit are HTML-escaped.
TEST(MetricRow, ShowsTheUnitWheneverOneIsPresent) {
  const std::pair<SummaryField, std::string_view> cases[] = {
      {{"Load", 12.5, "%"}, "<tr><th>Load</th><td class=\"num\">12.5 %</td></tr>"},
      {{"Load", 12.5, std::nullopt}, "<tr><th>Load</th><td class=\"num\">12.5</td></tr>"},
      {{"Load", 12.5, ""}, "<tr><th>Load</th><td class=\"num\">12.5 </td></tr>"},
      {{"<b>", 3, "&"}, "<tr><th>&lt;b&gt;</th><td class=\"num\">3 &amp;</td></tr>"},
  };
  for (const auto& [metric, row] : cases) EXPECT_EQ(render_metric_row(metric), row);
}

// Builds an entry with fixed microphone metadata, so each test varies only the id, the metrics and
// the device label.
HistoryEntry entry_with(std::string id, std::vector<SummaryField> metrics, std::string device = "Dev") {
  HistoryEntry e;
  e.id = std::move(id);
  e.tester = TesterKind::Microphone;
  e.device_label = std::move(device);
  e.created_at = "2025-03-14T09:26:53Z";
  e.app_version = "0.1.2";
  e.os_build = "Windows 10 22H2";
  e.summary = std::move(metrics);
  return e;
}

// After the six fixed columns there is one column per distinct metric label, in the order the
// label is first seen across all entries. The header takes the unit of that first sighting: "dBFS"
// gives "Peak (dBFS)", an empty unit gives "Noise ()", and a null unit gives a bare label. Within
// one entry, the first value of a repeated label wins (-3.5, not 99). A metric an entry lacks
// leaves an empty cell.
TEST(CsvExport, OneColumnPerMetricLabelWithTheFirstUnit) {
  const std::vector<HistoryEntry> entries = {
      entry_with("a", {{"Peak", -3.5, "dBFS"}, {"Noise", 0.12345, ""}, {"Peak", 99, "dBFS"}}, "Mic, \"USB\"\nA"),
      entry_with("b", {{"Hum", 1, std::nullopt}, {"Peak", 2, std::nullopt}}),
  };
  EXPECT_EQ(render_csv_export(entries),
            "Saved (UTC),Tester,Device,App version,OS build,ID,Peak (dBFS),Noise (),Hum\r\n"
            "2025-03-14T09:26:53Z,Microphone,\"Mic, \"\"USB\"\"\nA\",0.1.2,Windows 10 22H2,a,-3.5,0.1235,\r\n"
            "2025-03-14T09:26:53Z,Microphone,Dev,0.1.2,Windows 10 22H2,b,2,,1\r\n");
  // With entry b first, "Hum" and "Peak" are seen first, and Peak's first unit is null, so its
  // header has no parentheses.
  const std::vector<HistoryEntry> reversed = {entries[1], entries[0]};
  EXPECT_EQ(render_csv_export(reversed).substr(0, render_csv_export(reversed).find("\r\n")),
            "Saved (UTC),Tester,Device,App version,OS build,ID,Hum,Peak,Noise ()");
  EXPECT_EQ(render_csv_export({}), "Saved (UTC),Tester,Device,App version,OS build,ID\r\n");
}

// Only a count of exactly 1 uses the singular "result". The generated-at text is escaped like any
// other value.
TEST(HtmlReport, CountsResultsWithThePluralRule) {
  const HistoryEntry one = entry_with("a", {});
  const std::pair<std::vector<HistoryEntry>, std::string_view> cases[] = {
      {{}, "<p>0 results &middot; generated T&amp;</p>"},
      {{one}, "<p>1 result &middot; generated T&amp;</p>"},
      {{one, one}, "<p>2 results &middot; generated T&amp;</p>"},
  };
  for (const auto& [entries, header] : cases) {
    const std::string html = render_html_report(entries, "T&");
    EXPECT_NE(html.find(header), std::string::npos) << header;
  }
  // An empty selection puts the "No results selected." paragraph between the header and the
  // footer.
  const std::string empty = render_html_report({}, "T");
  EXPECT_NE(empty.find("</p></header><p class=\"empty\">No results selected.</p><footer>"), std::string::npos);
}

// The heading joins the tester's display label and the device label with &middot;. The meta table
// always has four rows, and every value cell except the build row carries the "num" class. An
// entry with no settings and no metrics gets no Settings or Metrics tables. A null payload still
// gets a details block showing "null".
TEST(HtmlReport, SectionsHoldEscapedValuesInTheirBlocks) {
  HistoryEntry bare = entry_with("id<1>", {}, "a < b & c > d");
  bare.payload = json::Value::null();
  const std::string bare_section = render_entry_section(bare);
  EXPECT_EQ(bare_section,
            "<section class=\"entry\"><h2>Microphone &middot; a &lt; b &amp; c &gt; d</h2>"
            "<table class=\"kv meta\"><tr><th>Saved (UTC)</th><td class=\"num\">2025-03-14T09:26:53Z</td></tr>"
            "<tr><th>App version</th><td class=\"num\">0.1.2</td></tr>"
            "<tr><th>Windows build</th><td>Windows 10 22H2</td></tr>"
            "<tr><th>ID</th><td class=\"num\">id&lt;1&gt;</td></tr></table>"
            "<details><summary>Full result (JSON)</summary><pre>null</pre></details></section>");

  // Here the Settings table comes before the Metrics table, and both sit between the meta table
  // and the details block.
  HistoryEntry full = entry_with("b", {{"FPS", 60, "fps"}});
  full.tester = TesterKind::FullCheck;
  full.settings_summary = {{"Mode", "<shared>"}};
  full.payload = json::Value::object({{"q", json::Value::string("it's"), {}}, {"n", json::Value::array(), {}}});
  const std::string section = render_entry_section(full);
  EXPECT_NE(section.find("<h2>Full check &middot; Dev</h2>"), std::string::npos);
  EXPECT_NE(section.find("</table><h3>Settings</h3><table class=\"kv\"><tr><th>Mode</th><td>&lt;shared&gt;</td></tr>"
                         "</table><h3>Metrics</h3><table class=\"kv\"><tr><th>FPS</th><td class=\"num\">60 fps</td>"
                         "</tr></table><details>"),
            std::string::npos)
      << section;
  // The payload is pretty-printed with a two-space indent and then HTML-escaped, so quotes and
  // apostrophes become entities inside the pre block.
  EXPECT_NE(section.find("<pre>{\n  &quot;q&quot;: &quot;it&#39;s&quot;,\n  &quot;n&quot;: []\n}</pre>"),
            std::string::npos)
      << section;
}

// The report must begin with the fixed doctype, language and charset head.
TEST(HtmlReport, IsOneSelfContainedDocument) {
  const std::vector<HistoryEntry> entries = {entry_with("a", {})};
  const std::string html = render_html_report(entries, "2025-03-14T09:26:53Z");
  EXPECT_EQ(html.rfind("<!doctype html><html lang=\"en-GB\"><head><meta charset=\"utf-8\">", 0), 0u);
  std::size_t titles = 0;
  // The report title is searched from one position past each hit, so overlapping matches would
  // also be counted; the test expects exactly two.
  for (std::size_t at = html.find("Vantrove Morlinex \xE2\x80\x94 Results report"); at != std::string::npos;
       at = html.find("Vantrove Morlinex \xE2\x80\x94 Results report", at + 1)) {
    ++titles;
  }
  EXPECT_EQ(titles, 2u);
  EXPECT_TRUE(html.ends_with("No data left this device.</footer></body></html>"));
  // None of these markers may appear, so the report pulls in no script, stylesheet, image or
  // imported resource.
  for (const std::string_view loads : {"<script", "<link", "<img", "url(", "@import"}) {
    EXPECT_EQ(html.find(loads), std::string::npos) << loads;
  }
}

// --- the commands -------------------------------------------------------------------

class HistoryExports : public ::testing::Test {
 protected:
  // Saves two gamepad entries through the real command and records the ids it returns. ids[0] is
  // "First" and ids[1] is "Second".
  void SetUp() override {
    for (const char* device : {"First", "Second"}) {
      // The payload is written with keys "b" before "a"; reading sorts them, which the exported
      // bytes must reflect.
      const Reply r = h.call("history_save", std::string(R"({"entry":{"tester":"gamepad","deviceLabel":")") + device +
                                                 R"(","settingsSummary":[],"summary":[{"label":"Drift","value":0.5}],)"
                                                 R"("payload":{"b":2,"a":1}}})");
      ASSERT_TRUE(r.ok()) << r.text;
      ids.push_back(r.value.find("id")->as_string());
    }
    out = h.appdata() / "export.out";
  }

  // Builds the {"ids": [...], "path": "..."} argument object. The path is converted to text
  // lossily, so non-text paths still produce a string.
  Reply run(std::string_view command, const std::vector<std::string>& selected, const std::filesystem::path& path) {
    json::Writer w;
    w.begin_object();
    w.key("ids");
    json::write_json(w, selected);
    w.key("path");
    w.string(text::path_to_text_lossy(path));
    w.end_object();
    return h.call(command, w.take());
  }

  // Loads the file in its stored order, which is save order, so all[k] matches ids[k]. The result
  // is dereferenced without a check, so a load failure here is not handled.
  std::vector<HistoryEntry> stored() { return *load_history(h.machine().platform()); }

  CommandHarness h;
  std::vector<std::string> ids;
  std::filesystem::path out;
};

// Exports keep the order of the selection and repeat an id as often as it is asked for, rather
// than following store order or dropping duplicates.
TEST_F(HistoryExports, WriteTheSelectionInTheOrderAsked) {
  const std::vector<HistoryEntry> all = stored();
  const std::vector<std::string> selection = {ids[1], ids[0], ids[1]};
  const std::vector<HistoryEntry> expected = {all[1], all[0], all[1]};

  ASSERT_TRUE(run("history_export_json", selection, out).ok());
  EXPECT_EQ(read_bytes(out), serialize_history_pretty(expected));
  ASSERT_TRUE(run("history_export_csv", selection, out).ok());
  EXPECT_EQ(read_bytes(out), render_csv_export(expected));
  // Stopping the clock at zero fixes the HTML report's generated-at stamp to
  // "1970-01-01T00:00:00Z".
  h.machine().clock().stop_at(platform::SystemTime{0});
  ASSERT_TRUE(run("history_export_html", selection, out).ok());
  EXPECT_EQ(read_bytes(out), render_html_report(expected, "1970-01-01T00:00:00Z"));

  // An empty selection is valid and writes an empty JSON array.
  ASSERT_TRUE(run("history_export_json", {}, out).ok());
  EXPECT_EQ(read_bytes(out), "[]");
}

// Ids are checked in the order given. The error names "nope", the first unknown id, not "other",
// and the target still reads "old" afterwards.
TEST_F(HistoryExports, FailuresBeforeTheWriteLeaveAnExistingFileAlone) {
  for (const char* command : {"history_export_json", "history_export_csv", "history_export_html"}) {
    std::ofstream(out, std::ios::binary) << "old";
    const Reply missing = run(command, {ids[0], "nope", "other"}, out);
    EXPECT_EQ(missing.error_code(), "NOT_FOUND") << command;
    EXPECT_EQ(missing.error_message(), "no history entry with id nope") << command;
    EXPECT_EQ(read_bytes(out), "old") << command;
  }
  // The clock is set to a time whose stamp cannot be formatted. The HTML export then fails with
  // INTERNAL before it opens the target.
  h.machine().clock().stop_at(platform::SystemTime{-62167219200LL * platform::ticks_per_second - 1});
  EXPECT_EQ(run("history_export_html", {ids[0]}, out).error_code(), "INTERNAL");
  EXPECT_EQ(read_bytes(out), "old");
}

// A target in a folder that does not exist gives NOT_FOUND for every format, and the folder is not
// created along the way.
TEST_F(HistoryExports, APathInAMissingFolderIsNotFoundAndCreatesNothing) {
  const std::filesystem::path missing_folder = h.appdata() / "no such folder";
  for (const char* command : {"history_export_json", "history_export_csv", "history_export_html"}) {
    EXPECT_EQ(run(command, {ids[0]}, missing_folder / "x").error_code(), "NOT_FOUND") << command;
  }
  EXPECT_FALSE(std::filesystem::exists(missing_folder));
  // An empty path is also NOT_FOUND, even when nothing is selected.
  EXPECT_EQ(run("history_export_json", {}, "").error_code(), "NOT_FOUND");
}

// Exports only read the store, so history.json must keep its exact bytes.
TEST_F(HistoryExports, TheStoreIsNeverChanged) {
  const std::string before = read_bytes(h.data_dir() / "history.json");
  for (const char* command : {"history_export_json", "history_export_csv", "history_export_html"}) {
    ASSERT_TRUE(run(command, {ids[0]}, out).ok()) << command;
  }
  EXPECT_EQ(read_bytes(h.data_dir() / "history.json"), before);
}

// A missing "ids" member, and an ids list with a non-string element, are rejected by the shell.
TEST_F(HistoryExports, ArgumentsAreReadInOrderBeforeAnythingIsWritten) {
  EXPECT_TRUE(h.call("history_export_csv", R"({"path":"x"})").shell_error());
  EXPECT_TRUE(h.call("history_export_csv", R"({"ids":[1],"path":"x"})").shell_error());
  // When both members have the wrong type, the error names "ids", which shows that ids is read
  // before path.
  const Reply r = h.call("history_export_csv", R"({"ids":"a","path":5})");
  ASSERT_TRUE(r.shell_error());
  EXPECT_NE(r.error_message().find("ids"), std::string::npos) << r.error_message();
  // An argument object with no "path" member is also rejected by the shell.
  EXPECT_TRUE(h.call("history_export_html", R"({"ids":[]})").shell_error());
}

}  // namespace
}  // namespace morlinex::history
