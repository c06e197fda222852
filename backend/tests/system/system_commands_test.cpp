/*
 * Tests the system commands open_ms_settings, open_logs_folder and reset_all_data by calling them
 * through CommandHarness on a simulated machine. It checks each reply together with what was left
 * on disk and in the machine's list of recorded process launches. Each test gets a new harness,
 * because gtest builds a new fixture per test, so every test starts with an empty temporary
 * APPDATA folder and an empty launch list. The ResetAllData fixture first stores settings, one
 * history entry, two loose log files and a crash subfolder, and its tests compare what a reset
 * keeps against that. One test wraps the machine's file system so that removing a single path
 * fails, and the last one runs resets and saves on six threads at once.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "json/parse.h"
#include "platform/sim/processes.h"
#include "support/files.h"
#include "support/harness.h"
#include "text/utf.h"

namespace morlinex {
namespace {

using testing::read_bytes;
using testing::write_bytes;
using platform::sim::Launch;
using testing::CommandHarness;
using testing::Reply;

// The exact bytes a reset leaves in settings.json: two-space indent, keys in this order, no
// trailing newline. Tests compare file contents byte for byte against it, so a change to the
// default Settings or to the writer's layout has to be made here as well.
constexpr std::string_view default_settings_file =
    "{\n  \"theme\": \"dark\",\n  \"stickTrail\": true,\n  \"pollingWindowSecs\": 2,\n  \"fftSize\": 4096,\n"
    "  \"defaultBenchDurationSecs\": 30,\n  \"gpuTempLimitC\": 90,\n  \"startWithWindows\": false\n}";

TEST(OpenMsSettings, OpensOnlyTheAllowedPageExactlyAsWritten) {
  CommandHarness h;
  // The allowed URI must reach cmd /C start unchanged as the last argument; the empty string
  // before it fills start's window-title slot.
  const Reply allowed = h.call("open_ms_settings", R"({"uri":"ms-settings:privacy-microphone"})");
  ASSERT_TRUE(allowed.ok()) << allowed.text;
  EXPECT_EQ(allowed.text, "null");
  EXPECT_EQ(h.machine().processes().launches(),
            (std::vector<Launch>{{"cmd", {"/C", "start", "", "ms-settings:privacy-microphone"}}}));

  // Each refused value differs from the allowed one in a way a loose check would accept: another
  // page, other letter case, a trailing or leading space, empty, and an appended quote followed by
  // a shell command. The allowlist match must therefore be exact.
  const std::string_view refused[] = {"ms-settings:privacy-webcam", "MS-SETTINGS:PRIVACY-MICROPHONE",
                                      "ms-settings:privacy-microphone ", " ms-settings:privacy-microphone", "",
                                      "ms-settings:privacy-microphone\" & calc"};
  for (const std::string_view uri : refused) {
    // Built with json::Writer rather than a literal so the quote in the last case is escaped as
    // JSON.
    json::Writer w;
    w.begin_object();
    w.key("uri");
    w.string(uri);
    w.end_object();
    const Reply r = h.call("open_ms_settings", w.take());
    EXPECT_EQ(r.error_code(), "INVALID_INPUT") << uri;
    // The message repeats the URI exactly as sent, spaces and quote included.
    EXPECT_EQ(r.error_message(), "refusing to open a non-allowlisted URI: " + std::string(uri));
  }
  // A missing or non-string uri fails while the shell decodes the arguments (a plain string
  // error), not as an AppError with a code like an allowlist refusal.
  EXPECT_TRUE(h.call("open_ms_settings", "{}").shell_error());
  EXPECT_TRUE(h.call("open_ms_settings", R"({"uri":5})").shell_error());
  // Only the first, allowed call launched anything; none of the eight later calls (six refused,
  // two malformed) did.
  EXPECT_EQ(h.machine().processes().launches().size(), 1u);
}

TEST(OpenLogsFolder, CreatesTheFolderAndShowsIt) {
  CommandHarness h;
  const Reply r = h.call("open_logs_folder");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text, "null");
  // The harness's data_dir, under the fresh APPDATA folder; nothing exists there before the call,
  // so the command itself must create the logs folder.
  const std::filesystem::path logs = h.data_dir() / "logs";
  EXPECT_TRUE(std::filesystem::is_directory(logs));
  // Explorer receives the folder path, converted lossily to text, as its only argument.
  EXPECT_EQ(h.machine().processes().launches(),
            (std::vector<Launch>{{"explorer.exe", {text::path_to_text_lossy(logs)}}}));
}

TEST(SystemCommands, AProgramThatWillNotStartIsAnIoError) {
  // The profile makes every simulated launch fail with this OS text; each command wraps it as an
  // IO error naming the program it tried to open.
  CommandHarness h(R"json({"processes": {"failure": "The system cannot find the file specified. (os error 2)"}})json");
  const Reply logs = h.call("open_logs_folder");
  EXPECT_EQ(logs.error_code(), "IO");
  EXPECT_EQ(logs.error_message(), "could not open Explorer: The system cannot find the file specified. (os error 2)");
  const Reply page = h.call("open_ms_settings", R"({"uri":"ms-settings:privacy-microphone"})");
  EXPECT_EQ(page.error_code(), "IO");
  EXPECT_EQ(page.error_message(),
            "could not open Windows settings: The system cannot find the file specified. (os error 2)");
}

TEST(SystemCommands, WithoutAppdataNothingIsStartedOrTouched) {
  CommandHarness h;
  // With APPDATA unset, both commands must fail before any other work.
  h.machine().environment().unset("APPDATA");
  for (const char* command : {"open_logs_folder", "reset_all_data"}) {
    const Reply r = h.call(command);
    EXPECT_EQ(r.error_code(), "IO") << command;
    EXPECT_EQ(r.error_message(), "APPDATA environment variable is not set") << command;
  }
  EXPECT_TRUE(h.machine().processes().launches().empty());
  // The check runs before any folder is created: the temporary APPDATA stays empty and nothing was
  // launched.
  EXPECT_TRUE(std::filesystem::is_empty(h.appdata()));
}

class ResetAllData : public ::testing::Test {
 protected:
  void SetUp() override {
    // Light theme and startWithWindows true, so that the reset's effect on both is visible; the
    // first test expects the start-with-Windows entry to be still on afterwards.
    ASSERT_TRUE(h.call("save_settings", R"({"settings":{"theme":"light","startWithWindows":true}})").ok());
    ASSERT_TRUE(h.call("history_save", R"({"entry":{"tester":"gpu","deviceLabel":"d","settingsSummary":[],)"
                                       R"("summary":[],"payload":null}})")
                    .ok());
    // Two loose log files that a reset removes, and a file in a crash subfolder that it keeps with
    // its contents.
    write_bytes(logs() / "app.log", "log");
    write_bytes(logs() / "old.log", "log");
    write_bytes(logs() / "crash" / "dump.txt", "kept");
  }
  std::filesystem::path logs() const { return h.data_dir() / "logs"; }

  // Lists only the immediate entries of the logs folder, files and folders alike, so crash counts
  // as one name; directory_iterator throws if the folder is missing.
  std::set<std::string> log_names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(logs())) names.insert(e.path().filename().string());
    return names;
  }

  CommandHarness h;
};

TEST_F(ResetAllData, LeavesDefaultSettingsNoHistoryAndTheLogFolders) {
  const Reply r = h.call("reset_all_data");
  ASSERT_TRUE(r.ok()) << r.text;
  // The reset replies with the new settings, the same JSON that get_settings returns afterwards.
  EXPECT_EQ(r.text, h.call("get_settings").text);
  EXPECT_EQ(read_bytes(h.data_dir() / "settings.json"), default_settings_file);
  // The history file is removed rather than emptied, yet history_list still answers with an empty
  // array.
  EXPECT_FALSE(std::filesystem::exists(h.data_dir() / "history.json"));
  EXPECT_EQ(log_names(), (std::set<std::string>{"crash"}));
  EXPECT_EQ(read_bytes(logs() / "crash" / "dump.txt"), "kept");

  EXPECT_EQ(h.call("history_list").text, "[]");
  EXPECT_EQ(h.state().settings_copy(), Settings{});
  // The start-with-Windows entry is the one thing a reset leaves as it was.
  EXPECT_TRUE(h.machine().autostart().enabled);
}

// Uses its own harness, so the data the fixture stored plays no part; on an empty data folder the
// reset writes the default settings file but creates no logs folder.
TEST_F(ResetAllData, SucceedsWhenNothingWasStored) {
  CommandHarness fresh;
  const Reply r = fresh.call("reset_all_data");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(read_bytes(fresh.data_dir() / "settings.json"), default_settings_file);
  EXPECT_FALSE(std::filesystem::exists(fresh.data_dir() / "logs"));
}

TEST_F(ResetAllData, ASettingsFileThatWillNotGoStopsTheResetFirst) {
  std::filesystem::remove(h.data_dir() / "settings.json");
  // settings.json is replaced by a non-empty folder, so the reset cannot remove or replace it. The
  // checks below show that nothing else was touched: history bytes, log files and the in-memory
  // light theme are unchanged.
  write_bytes(h.data_dir() / "settings.json" / "inside", "x");  // a folder stands in its place
  const std::string history_before = read_bytes(h.data_dir() / "history.json");
  const Reply r = h.call("reset_all_data");
  EXPECT_EQ(r.error_code(), "IO") << r.text;
  EXPECT_EQ(read_bytes(h.data_dir() / "history.json"), history_before);
  EXPECT_EQ(log_names(), (std::set<std::string>{"app.log", "old.log", "crash"}));
  EXPECT_EQ(h.state().settings_copy().theme, Theme::Light);
}

// A log file that is in use or read-only stays, and the reset still succeeds.
class RefusingRemoval final : public platform::FileSystem {
 public:
  // Forwards every operation to the wrapped file system's public method, except removing the one
  // refused path.
  RefusingRemoval(std::unique_ptr<platform::FileSystem> inner, std::filesystem::path refused)
      : inner_(std::move(inner)), refused_(std::move(refused)) {}
  platform::IoResult<void> do_create_directories(const std::filesystem::path& d) override {
    return inner_->create_directories(d);
  }
  platform::IoResult<platform::EntryKind> do_entry_kind(const std::filesystem::path& p) override {
    return inner_->entry_kind(p);
  }
  platform::IoResult<void> do_write_file(const std::filesystem::path& p, std::string_view b, bool durable) override {
    return inner_->write_file(p, b, durable);
  }
  platform::IoResult<void> do_replace_file(const std::filesystem::path& f, const std::filesystem::path& t) override {
    return inner_->replace_file(f, t);
  }
  platform::IoResult<void> do_remove_file(const std::filesystem::path& p) override {
    // An exact path comparison; only this spelling of the path is refused.
    if (p == refused_) return std::unexpected(IoError{IoError::Kind::Other, "Access is denied. (os error 5)"});
    return inner_->remove_file(p);
  }
  platform::IoResult<std::string> do_read_file(const std::filesystem::path& p) override { return inner_->read_file(p); }
  platform::IoResult<std::vector<platform::DirectoryEntry>> do_list_directory(const std::filesystem::path& d) override {
    return inner_->list_directory(d);
  }

 private:
  std::unique_ptr<platform::FileSystem> inner_;
  std::filesystem::path refused_;
};

TEST_F(ResetAllData, ALogFileThatWillNotGoIsLeftWithoutFailing) {
  auto& files = h.machine().platform().files;
  // Replaces the machine's file system in place. The old one moves into the wrapper, which now
  // owns it, so reads and writes still reach the same storage.
  files = std::make_unique<RefusingRemoval>(std::move(files), logs() / "app.log");
  const Reply r = h.call("reset_all_data");
  ASSERT_TRUE(r.ok()) << r.text;
  // old.log went and app.log stayed, yet the reset reported success.
  EXPECT_EQ(log_names(), (std::set<std::string>{"app.log", "crash"}));
}

// Resets, saves of results and saves of settings arrive on threads of their own: each
// holds its locks in the one order, so none waits for ever, and no two writers share a
// sibling file, so every file left is whole.
TEST_F(ResetAllData, RunsBesideSavesOfResultsAndSettings) {
  {
    // The jthreads join when this block ends, so all 48 calls (six threads of eight) finish before
    // the checks below.
    std::vector<std::jthread> callers;
    for (int t = 0; t < 6; ++t) {
      callers.emplace_back([&, t] {
        for (int k = 0; k < 8; ++k) {
          // t % 3 picks the command: threads 0 and 3 reset, 1 and 4 save history, 2 and 5 save
          // settings.
          Reply r = t % 3 == 0   ? h.call("reset_all_data")
                    : t % 3 == 1 ? h.call("history_save", R"({"entry":{"tester":"gpu","deviceLabel":"d",)"
                                                          R"("settingsSummary":[],"summary":[],"payload":null}})")
                                 : h.call("save_settings", R"({"settings":{"theme":"light"}})");
          EXPECT_TRUE(r.ok()) << r.text;
        }
      });
    }
  }
  EXPECT_TRUE(h.call("history_list").ok());
  const Reply settings = h.call("get_settings");
  // The settings file on disk must parse and equal what get_settings reports, so the last write to
  // the file and the in-memory state agree.
  EXPECT_EQ(json::parse(read_bytes(h.data_dir() / "settings.json")).value(), settings.value);
}

}  // namespace
}  // namespace morlinex
