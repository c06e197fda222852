/*
 * Drives the history store through the harness's commands. It seeds or inspects history.json
 * directly to check the results: ids and metadata stamped on save, newest-first listing, exact-id
 * lookup, and deletes that remove every match. It also covers trimming to the entry cap and how
 * empty, malformed or unreadable files are treated. Failures must leave the file's bytes
 * untouched. Concurrent saves run under one lock and must lose no entries, and a missing APPDATA
 * stops every command before any file access.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "history/store.h"
#include "json/parse.h"
#include "support/files.h"
#include "support/harness.h"

namespace morlinex::history {
namespace {

using testing::read_bytes;
using testing::write_bytes;
using testing::CommandHarness;
using testing::Reply;

// The payload keys are given as "z" before "a", so the stored payload shows the sorted order.
constexpr std::string_view new_entry =
    R"({"entry":{"tester":"gpu","deviceLabel":"GPU 0","settingsSummary":[{"label":"Scene","value":"alu"}],)"
    R"("summary":[{"label":"FPS","value":60,"unit":"fps"}],"payload":{"z":1,"a":[1,2.5]}}})";

// Makes a distinct gamepad entry whose id is "id" followed by k and whose payload is k, so the cap
// test can tell which entries survived.
HistoryEntry numbered_entry(std::size_t k) {
  HistoryEntry e;
  e.id = "id" + std::to_string(k);
  e.tester = TesterKind::Gamepad;
  e.device_label = "Pad " + std::to_string(k);
  e.created_at = "2025-01-01T00:00:00Z";
  e.app_version = "0.1.2";
  e.os_build = "Windows 10";
  e.payload = json::Value::from_u64(k);
  return e;
}

// Each test gets a fresh simulated machine. Helpers read and write history.json directly, going
// around the commands.
class HistoryStore : public ::testing::Test {
 protected:
  std::filesystem::path history_file() const { return h.data_dir() / "history.json"; }

  void write_history(std::size_t count) {
    std::vector<HistoryEntry> entries;
    for (std::size_t k = 0; k < count; ++k) entries.push_back(numbered_entry(k));
    write_bytes(history_file(), serialize_history_pretty(entries));
  }

  std::vector<HistoryEntry> stored() const {
    auto entries = parse_history_list(read_bytes(history_file()));
    EXPECT_TRUE(entries.has_value()) << (entries ? "" : entries.error().text());
    return entries ? *entries : std::vector<HistoryEntry>{};
  }

  Reply save() { return h.call("history_save", new_entry); }

  CommandHarness h;
};

// Read-only commands treat a missing file as an empty history and do not even create the data
// folder.
TEST_F(HistoryStore, WithoutAFileTheHistoryIsEmptyAndNoFileIsMade) {
  const Reply list = h.call("history_list");
  ASSERT_TRUE(list.ok()) << list.text;
  EXPECT_EQ(list.text, "[]");
  const Reply get = h.call("history_get", R"({"id":"x"})");
  EXPECT_EQ(get.error_code(), "NOT_FOUND");
  EXPECT_EQ(get.error_message(), "no history entry with id x");
  EXPECT_FALSE(std::filesystem::exists(h.data_dir()));
}

// The caller's id, createdAt, appVersion and osBuild are ignored and replaced by the store's own
// values. The OS build line comes from the simulated machine's facts.
TEST_F(HistoryStore, SaveStampsTheStoresOwnFieldsAndAppends) {
  const Reply first = h.call("history_save",
                             R"({"entry":{"id":"forged","createdAt":"x","appVersion":"9","osBuild":"y",)"
                             R"("tester":"gpu","deviceLabel":"GPU 0","settingsSummary":[],"summary":[],"payload":null}})");
  ASSERT_TRUE(first.ok()) << first.text;
  const Reply second = save();
  ASSERT_TRUE(second.ok()) << second.text;

  const std::vector<HistoryEntry> entries = stored();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[0].id, "forged");
  EXPECT_NE(entries[0].id, entries[1].id);
  EXPECT_EQ(entries[0].app_version, "0.1.2");
  EXPECT_EQ(entries[0].os_build, "Windows 11 Pro 23H2 (build 22631.4460)");
  EXPECT_NE(entries[0].created_at, "x");
  // The reply is the stored entry in its compact form.
  EXPECT_EQ(first.text, serialize_history_entry(entries[0]));
  EXPECT_EQ(second.text, serialize_history_entry(entries[1]));
  EXPECT_EQ(entries[1].payload, *json::parse(R"({"a":[1,2.5],"z":1})"));
  // Save writes through a history.tmp file that must not be left behind after a successful save.
  EXPECT_FALSE(std::filesystem::exists(h.data_dir() / "history.tmp"));
}

// The file keeps save order while history_list reverses it, so the newest entry comes first.
TEST_F(HistoryStore, ListIsNewestFirstAndGetMatchesTheIdExactly) {
  ASSERT_TRUE(save().ok());
  ASSERT_TRUE(save().ok());
  const std::vector<HistoryEntry> entries = stored();
  const Reply list = h.call("history_list");
  EXPECT_EQ(list.text, "[" + serialize_history_entry(entries[1]) + "," + serialize_history_entry(entries[0]) + "]");

  const Reply get = h.call("history_get", R"({"id":")" + entries[0].id + R"("})");
  EXPECT_EQ(get.text, serialize_history_entry(entries[0]));
  // Generated ids start with a lower-case letter. Upper-casing it must miss, which shows the
  // lookup is case-sensitive.
  std::string upper = entries[0].id;
  upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
  EXPECT_EQ(h.call("history_get", R"({"id":")" + upper + R"("})").error_message(), "no history entry with id " + upper);
}

// An empty file, or an empty array with surrounding whitespace, reads as no entries. Whitespace
// alone, a byte-order mark, an object, a bad element or trailing text is a SERIALIZATION error
// that reports a position.
TEST_F(HistoryStore, FileContentDecidesBetweenEmptyAndUnreadable) {
  struct Case {
    std::string content;
    std::string list_reply;  // empty: a SERIALIZATION error
  };
  const Case cases[] = {
      {"", "[]"},
      {"[]", "[]"},
      {" [ ]\n", "[]"},
      {"\n", ""},
      {" ", ""},
      {"\xEF\xBB\xBF[]", ""},
      {"{}", ""},
      {"[1]", ""},
      {"[] x", ""},
  };
  for (const Case& c : cases) {
    write_bytes(history_file(), c.content);
    const Reply list = h.call("history_list");
    if (!c.list_reply.empty()) {
      EXPECT_EQ(list.text, c.list_reply) << c.content;
      continue;
    }
    EXPECT_EQ(list.error_code(), "SERIALIZATION") << c.content;
    EXPECT_NE(list.error_message().find(" at line "), std::string::npos) << list.error_message();
    // Every loading command fails alike, and none repairs the file.
    EXPECT_EQ(save().error_code(), "SERIALIZATION");
    EXPECT_EQ(h.call("history_get", R"({"id":"a"})").error_code(), "SERIALIZATION");
    EXPECT_EQ(h.call("history_delete", R"({"id":"a"})").error_code(), "SERIALIZATION");
    // The export fails on loading before the unusable path can matter.
    EXPECT_EQ(h.call("history_export_json", R"({"ids":[],"path":"/nonexistent/x"})").error_code(), "SERIALIZATION");
    EXPECT_EQ(read_bytes(history_file()), c.content);
  }
  // Clearing replaces an unreadable file without reading it.
  ASSERT_TRUE(h.call("history_clear").ok());
  EXPECT_EQ(read_bytes(history_file()), "[]");
}

// A folder sitting where the file should be cannot be read as a file. The result is IO, and the OS
// error code appears in the message.
TEST_F(HistoryStore, AFileThatCannotBeReadIsAnIoError) {
  std::filesystem::create_directories(history_file());
  const Reply list = h.call("history_list");
  EXPECT_EQ(list.error_code(), "IO");
  EXPECT_NE(list.error_message().find("(os error "), std::string::npos) << list.error_message();
}

// Before the save, 1999 entries become 2000 and nothing is dropped. 2000 entries become 2001 and
// are trimmed to the cap, which drops id0. 2500 entries become 2501 and lose the oldest 501, so
// id501 is kept first. The new entry is always the last one kept.
TEST_F(HistoryStore, TheCapKeepsTheNewestEntries) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1999, 0}, {2000, 1}, {2500, 501}};
  for (const auto& [before, first_kept] : cases) {
    write_history(before);
    const Reply r = save();
    ASSERT_TRUE(r.ok()) << r.text;
    const std::vector<HistoryEntry> entries = stored();
    ASSERT_EQ(entries.size(), std::min<std::size_t>(before + 1, history_entry_cap)) << before;
    EXPECT_EQ(entries.front().id, "id" + std::to_string(first_kept)) << before;
    EXPECT_EQ(serialize_history_entry(entries.back()), r.text) << before;
  }
}

// A missing id gives NOT_FOUND without rewriting the file: both its bytes and its modification
// time must stay the same.
TEST_F(HistoryStore, DeleteRemovesEveryMatchAndLeavesTheFileAloneWithoutOne) {
  std::vector<HistoryEntry> entries = {numbered_entry(0), numbered_entry(1), numbered_entry(0)};
  write_bytes(history_file(), serialize_history_pretty(entries));
  const auto written = std::filesystem::last_write_time(history_file());

  const Reply missing = h.call("history_delete", R"({"id":"nope"})");
  EXPECT_EQ(missing.error_code(), "NOT_FOUND");
  EXPECT_EQ(missing.error_message(), "no history entry with id nope");
  EXPECT_EQ(read_bytes(history_file()), serialize_history_pretty(entries));
  EXPECT_EQ(std::filesystem::last_write_time(history_file()), written);

  // Both entries with id0 are removed, not just the first.
  ASSERT_TRUE(h.call("history_delete", R"({"id":"id0"})").ok());
  EXPECT_EQ(stored(), std::vector<HistoryEntry>{numbered_entry(1)});
}

// The clock is set to a time the timestamp formatter rejects. The save fails with INTERNAL before
// writing, so the file keeps its earlier content.
TEST_F(HistoryStore, AnUnformattableTimeStoresNothing) {
  ASSERT_TRUE(save().ok());
  const std::string before = read_bytes(history_file());
  h.machine().clock().stop_at(platform::SystemTime{253402300800LL * platform::ticks_per_second});
  const Reply r = save();
  EXPECT_EQ(r.error_code(), "INTERNAL");
  EXPECT_EQ(r.error_message().rfind("failed to format timestamp: ", 0), 0u) << r.error_message();
  EXPECT_EQ(read_bytes(history_file()), before);
}

// 1741944413 whole seconds format as 2025-03-14T09:26:53Z, with no fractional part.
TEST_F(HistoryStore, AWholeSecondGivesATimeWithoutAFraction) {
  h.machine().clock().stop_at(platform::SystemTime{1741944413LL * platform::ticks_per_second});
  ASSERT_TRUE(save().ok());
  EXPECT_EQ(stored()[0].created_at, "2025-03-14T09:26:53Z");
}

// Every command, including an export to a path that does not exist, fails with the same APPDATA
// message as an IO error.
TEST_F(HistoryStore, WithoutAppdataEveryCommandFailsBeforeTouchingFiles) {
  h.machine().environment().unset("APPDATA");
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"history_save", std::string(new_entry)},
           {"history_list", "{}"},
           {"history_get", R"({"id":"a"})"},
           {"history_delete", R"({"id":"a"})"},
           {"history_clear", "{}"},
           {"history_export_csv", R"({"ids":[],"path":"/nonexistent/x.csv"})"}}) {
    const Reply r = h.call(command, args);
    EXPECT_EQ(r.error_code(), "IO") << command;
    EXPECT_EQ(r.error_message(), "APPDATA environment variable is not set") << command;
  }
}

// Missing or wrongly typed arguments are rejected by the shell before the store runs, so no file
// is created.
TEST_F(HistoryStore, BadArgumentsAreTheShellsRejection) {
  const std::string_view bad[] = {
      "{}",
      R"({"entry":{"tester":"GPU","deviceLabel":"d","settingsSummary":[],"summary":[],"payload":1}})",
      R"({"entry":{"tester":"gpu","deviceLabel":"d","settingsSummary":[],"summary":[{"label":"x","value":"1"}],"payload":1}})",
  };
  for (const std::string_view args : bad) EXPECT_TRUE(h.call("history_save", args).shell_error()) << args;
  EXPECT_TRUE(h.call("history_get", R"({"id":5})").shell_error());
  EXPECT_TRUE(h.call("history_delete", "{}").shell_error());
  EXPECT_FALSE(std::filesystem::exists(history_file()));
}

// A payload nested to the maximum depth must survive being written pretty and parsed again, or
// later loads of the store would fail.
TEST_F(HistoryStore, TheDeepestPayloadASaveAcceptsListsBack) {
  std::string payload(max_payload_depth, '[');
  payload += std::string(max_payload_depth, ']');
  const Reply r = h.call("history_save", R"({"entry":{"tester":"gpu","deviceLabel":"d","settingsSummary":[],)"
                                         R"("summary":[],"payload":)" + payload + "}}");
  ASSERT_TRUE(r.ok()) << r.text;
  const Reply list = h.call("history_list");
  ASSERT_TRUE(list.ok()) << list.text;
  EXPECT_EQ(list.text, "[" + r.text + "]");
}

// The host delivers calls on threads of their own: without one lock across load, change
// and save, parallel saves would each append to the same old list and lose entries.
TEST_F(HistoryStore, ParallelSavesAndDeletesLoseNothing) {
  // 8 threads each save 12 times, so exactly 96 entries must remain. The failing deletes in
  // between also load under the lock without writing.
  constexpr int threads = 8;
  constexpr int saves_each = 12;
  {
    std::vector<std::jthread> callers;
    for (int t = 0; t < threads; ++t) {
      callers.emplace_back([&] {
        for (int k = 0; k < saves_each; ++k) {
          EXPECT_TRUE(save().ok());
          EXPECT_EQ(h.call("history_delete", R"({"id":"never"})").error_code(), "NOT_FOUND");
        }
      });
    }
  }
  EXPECT_EQ(stored().size(), static_cast<std::size_t>(threads * saves_each));
}

// The line is the name, then the edition, then the version, then "(build X)". An empty edition is
// dropped just like an absent one, and an empty build drops the whole build part. An empty version
// still keeps its separating space when a build follows, which gives a double space. When both
// version and build are empty, nothing trails the name.
TEST(OsBuildLine, JoinsThePartsTheFactsHave) {
  const std::pair<OsInfo, std::string_view> cases[] = {
      {{"Windows 10", "22H2", "19045.6466", "Pro"}, "Windows 10 Pro 22H2 (build 19045.6466)"},
      {{"Windows 10", "22H2", "19045.6466", std::nullopt}, "Windows 10 22H2 (build 19045.6466)"},
      {{"Windows 10", "22H2", "", "Pro"}, "Windows 10 Pro 22H2"},
      {{"Windows 10", "", "19045", ""}, "Windows 10  (build 19045)"},
      {{"Windows", "", "", std::nullopt}, "Windows"},
  };
  for (const auto& [info, line] : cases) EXPECT_EQ(os_build_line(info), line);
}

}  // namespace
}  // namespace morlinex::history
