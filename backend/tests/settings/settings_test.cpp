// get_settings and save_settings: reading the argument, validation, the file, and the
// start-with-Windows reconciliation.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings.h"
#include "support/files.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

namespace fs = std::filesystem;

// The compact reply for Settings{}, used to show that memory kept the defaults.
constexpr const char* default_reply =
    R"({"theme":"dark","stickTrail":true,"pollingWindowSecs":2,"fftSize":4096,"defaultBenchDurationSecs":30,"gpuTempLimitC":90,"startWithWindows":false})";

// E.g. settings_arg(R"("theme": "light")") gives {"settings": {"theme": "light"}}.
std::string settings_arg(const std::string& members) { return R"({"settings": {)" + members + "}}"; }

class SettingsCommands : public ::testing::Test {
 protected:
  CommandHarness h;
  fs::path file() const { return h.data_dir() / "settings.json"; }
};

// store_settings changes memory only; get_settings echoes it and never creates the file.
TEST_F(SettingsCommands, GetAnswersTheInMemoryRecord) {
  EXPECT_EQ(h.call("get_settings").text, default_reply);
  Settings s;
  s.theme = Theme::Light;
  s.fft_size = 8192;
  h.state().store_settings(s);
  EXPECT_EQ(h.call("get_settings").text,
            R"({"theme":"light","stickTrail":true,"pollingWindowSecs":2,"fftSize":8192,"defaultBenchDurationSecs":30,"gpuTempLimitC":90,"startWithWindows":false})");
  EXPECT_FALSE(fs::exists(file())) << "get_settings never writes";
}

// The pairs show the checking order: pollingWindowSecs, fftSize, defaultBenchDurationSecs, then
// gpuTempLimitC. "gpuTempLimitC": 255 with "pollingWindowSecs": 5 reports the temperature because
// 5 is allowed. 70, 100 and a duration of 0 are accepted bounds.
TEST_F(SettingsCommands, ValidationStopsAtTheFirstBadValueInOrder) {
  struct Case {
    std::string members;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {R"("pollingWindowSecs": 3, "fftSize": 1000)", "pollingWindowSecs must be one of [1, 2, 5], got 3"},
      {R"("pollingWindowSecs": 0)", "pollingWindowSecs must be one of [1, 2, 5], got 0"},
      {R"("fftSize": 1000, "defaultBenchDurationSecs": 45)", "fftSize must be one of [2048, 4096, 8192], got 1000"},
      {R"("fftSize": 4294967295)", "fftSize must be one of [2048, 4096, 8192], got 4294967295"},
      {R"("defaultBenchDurationSecs": 45, "gpuTempLimitC": 0)", "defaultBenchDurationSecs must be one of [15, 30, 60, 300, 0], got 45"},
      {R"("gpuTempLimitC": 69)", "gpuTempLimitC must be within 70..=100, got 69"},
      {R"("gpuTempLimitC": 101)", "gpuTempLimitC must be within 70..=100, got 101"},
      {R"("gpuTempLimitC": 255, "pollingWindowSecs": 5)", "gpuTempLimitC must be within 70..=100, got 255"},
      {R"("gpuTempLimitC": 70)", ""},
      {R"("gpuTempLimitC": 100)", ""},
      {R"("defaultBenchDurationSecs": 0)", ""},
      {R"("pollingWindowSecs": 5, "fftSize": 2048, "defaultBenchDurationSecs": 300)", ""},
  };
  // A fresh harness per case, so an accepted save cannot leave a file that a later rejected case
  // would see.
  for (const auto& c : cases) {
    CommandHarness fresh;
    const Reply r = fresh.call("save_settings", settings_arg(c.members));
    if (c.message.empty()) {
      EXPECT_TRUE(r.ok()) << c.members << ": " << r.text;
      continue;
    }
    ASSERT_TRUE(r.app_error()) << c.members << ": " << r.text;
    EXPECT_EQ(r.error_code(), "INVALID_INPUT") << c.members;
    EXPECT_EQ(r.error_message(), c.message) << c.members;
    EXPECT_FALSE(fs::exists(fresh.data_dir() / "settings.json")) << c.members << ": nothing written";
    EXPECT_EQ(fresh.call("get_settings").text, default_reply) << c.members << ": memory unchanged";
  }
}

// These are argument-decoding errors, caught before the command runs; 4.096e3 is reported as
// 4096.0, 256 overflows a u8, and the key settings is matched case-sensitively.
TEST_F(SettingsCommands, TheShellRefusesMembersOfTheWrongForm) {
  struct Case {
    std::string args;
    std::string error;
  };
  const std::string prefix = "invalid args `settings` for command `save_settings`: ";
  const Case cases[] = {
      {settings_arg(R"("theme": "Light")"), prefix + "unknown variant `Light`, expected `dark` or `light`"},
      {settings_arg(R"("theme": null)"), prefix + "invalid type: null, expected enum Theme"},
      {settings_arg(R"("fftSize": 4096.0)"), prefix + "invalid type: floating point `4096.0`, expected u32"},
      {settings_arg(R"("fftSize": 4.096e3)"), prefix + "invalid type: floating point `4096.0`, expected u32"},
      {settings_arg(R"("pollingWindowSecs": 256)"), prefix + "invalid value: integer `256`, expected u8"},
      {settings_arg(R"("gpuTempLimitC": -1)"), prefix + "invalid value: integer `-1`, expected u8"},
      {settings_arg(R"("stickTrail": 1)"), prefix + "invalid type: integer `1`, expected a boolean"},
      {settings_arg(R"("startWithWindows": null)"), prefix + "invalid type: null, expected a boolean"},
      {R"({"settings": "dark"})", prefix + "invalid type: string \"dark\", expected struct Settings"},
      {R"({"settings": null})", prefix + "invalid type: null, expected struct Settings"},
      {R"({"settings": 5})", prefix + "invalid type: integer `5`, expected struct Settings"},
      {R"({"settings": true})", prefix + "invalid type: boolean `true`, expected struct Settings"},
      {R"({"settings": []})", prefix + "invalid type: sequence, expected struct Settings"},
      {R"({})", prefix + "missing required key settings"},
      {R"({"Settings": {}})", prefix + "missing required key settings"},
  };
  for (const auto& c : cases) {
    const Reply r = h.call("save_settings", c.args);
    ASSERT_TRUE(r.shell_error()) << c.args << ": " << r.text;
    EXPECT_EQ(r.error_message(), c.error) << c.args;
  }
  // No refused call wrote the file or touched the autostart entry.
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(h.machine().autostart().enable_calls + h.machine().autostart().disable_calls, 0);
}

// The unknown member language is dropped, missing ones take defaults, and the file is
// pretty-printed with two-space indents and no trailing newline.
TEST_F(SettingsCommands, SaveFillsDefaultsIgnoresUnknownMembersAndWritesNineLines) {
  const Reply r = h.call("save_settings", settings_arg(R"("language": "fr", "theme": "light", "gpuTempLimitC": 75)"));
  ASSERT_TRUE(r.ok()) << r.text;
  const char* expected_reply =
      R"({"theme":"light","stickTrail":true,"pollingWindowSecs":2,"fftSize":4096,"defaultBenchDurationSecs":30,"gpuTempLimitC":75,"startWithWindows":false})";
  EXPECT_EQ(r.text, expected_reply);
  EXPECT_EQ(h.call("get_settings").text, expected_reply);
  EXPECT_EQ(read_bytes(file()),
            "{\n"
            "  \"theme\": \"light\",\n"
            "  \"stickTrail\": true,\n"
            "  \"pollingWindowSecs\": 2,\n"
            "  \"fftSize\": 4096,\n"
            "  \"defaultBenchDurationSecs\": 30,\n"
            "  \"gpuTempLimitC\": 75,\n"
            "  \"startWithWindows\": false\n"
            "}");
  // The save writes settings.tmp first, as the concurrency tests' gate shows, and it must not be
  // left behind.
  EXPECT_FALSE(fs::exists(h.data_dir() / "settings.tmp"));
}

TEST_F(SettingsCommands, DuplicateMembersOfTheArgumentAreRefused) {
  const Reply r = h.call("save_settings", R"({"settings": {"fftSize": 2048, "fftSize": 8192}})");
  ASSERT_TRUE(r.shell_error()) << r.text;
  EXPECT_EQ(r.error_message(), "invalid args `settings` for command `save_settings`: duplicate field `fftSize`");
}

// Without APPDATA there is no data folder, so the save fails with IO and memory keeps the
// defaults.
TEST_F(SettingsCommands, SaveWithoutAppdataFailsWithIoAndChangesNothing) {
  h.machine().environment().unset("APPDATA");
  const Reply r = h.call("save_settings", settings_arg(R"("theme": "light")"));
  ASSERT_TRUE(r.app_error()) << r.text;
  EXPECT_EQ(r.error_code(), "IO");
  EXPECT_EQ(r.error_message(), "APPDATA environment variable is not set");
  EXPECT_EQ(h.call("get_settings").text, default_reply);
}

// A folder in the file's place makes the write fail; memory and the entry stay as they were, so
// the file is written before either changes.
TEST_F(SettingsCommands, AFailedFileWriteChangesNeitherMemoryNorTheEntry) {
  fs::create_directories(file());
  h.machine().autostart().enabled = true;
  const Reply r = h.call("save_settings", settings_arg(R"("theme": "light")"));
  ASSERT_TRUE(r.app_error()) << r.text;
  EXPECT_EQ(r.error_code(), "IO");
  EXPECT_EQ(h.call("get_settings").text, default_reply);
  EXPECT_TRUE(h.machine().autostart().enabled);
  EXPECT_EQ(h.machine().autostart().disable_calls, 0);
}

// The entry is queried first and enabled or disabled only when it differs from the wanted value.
// Any failure is reported as INTERNAL with the prefix "autostart update failed: ". A failed query
// calls neither enable nor disable.
TEST_F(SettingsCommands, TheEntryIsChangedOnlyWhenItDisagreesWithTheSavedRecord) {
  struct Case {
    const char* name;
    bool enabled_before;
    bool wanted;
    std::optional<std::string> fail_is_enabled, fail_enable, fail_disable;
    int enable_calls, disable_calls;
    bool enabled_after;
    std::string error;  // empty: the call answers the record
  };
  const Case cases[] = {
      {"off stays off", false, false, {}, {}, {}, 0, 0, false, ""},
      {"on stays on", true, true, {}, {}, {}, 0, 0, true, ""},
      {"switched on", false, true, {}, {}, {}, 1, 0, true, ""},
      {"switched off", true, false, {}, {}, {}, 0, 1, false, ""},
      {"agreeing entry is not touched even when a change would fail", true, true, {}, "no", "no", 0, 0, true, ""},
      {"asking fails", false, true, "registry unreadable", {}, {}, 0, 0, false,
       "autostart update failed: registry unreadable"},
      {"enabling fails", false, true, {}, "Access is denied. (os error 5)", {}, 1, 0, false,
       "autostart update failed: Access is denied. (os error 5)"},
      {"disabling fails", true, false, {}, {}, "locked", 0, 1, true, "autostart update failed: locked"},
  };
  for (const auto& c : cases) {
    CommandHarness fresh;
    auto& autostart = fresh.machine().autostart();
    autostart.enabled = c.enabled_before;
    autostart.fail_is_enabled = c.fail_is_enabled;
    autostart.fail_enable = c.fail_enable;
    autostart.fail_disable = c.fail_disable;
    const std::string members = std::string(R"("startWithWindows": )") + (c.wanted ? "true" : "false");
    const Reply r = fresh.call("save_settings", settings_arg(members));
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.text;
    } else {
      ASSERT_TRUE(r.app_error()) << c.name << ": " << r.text;
      EXPECT_EQ(r.error_code(), "INTERNAL") << c.name;
      EXPECT_EQ(r.error_message(), c.error) << c.name;
    }
    EXPECT_EQ(autostart.enable_calls, c.enable_calls) << c.name;
    EXPECT_EQ(autostart.disable_calls, c.disable_calls) << c.name;
    EXPECT_EQ(autostart.enabled, c.enabled_after) << c.name;
    // Whatever the entry did, the new record is saved and stored.
    const Reply stored = fresh.call("get_settings");
    // Even when the entry failed, the new value is both in memory and in the file.
    EXPECT_EQ(stored.value.find("startWithWindows")->as_bool(), c.wanted) << c.name;
    EXPECT_NE(read_bytes(fresh.data_dir() / "settings.json").find(c.wanted ? "\"startWithWindows\": true" : "\"startWithWindows\": false"),
              std::string::npos)
        << c.name;
  }
}

// An empty record takes startWithWindows false from the defaults, which disables an entry that was
// on.
TEST_F(SettingsCommands, AnEmptyRecordSavesTheDefaultsAndDisablesAnEnabledEntry) {
  h.machine().autostart().enabled = true;
  const Reply r = h.call("save_settings", R"({"settings": {}})");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text, default_reply);
  EXPECT_FALSE(h.machine().autostart().enabled);
}

// The argument {"settings": 5} would itself be refused, so getting the state error shows the state
// lookup runs first.
TEST_F(SettingsCommands, BothCommandsNeedTheState) {
  for (const char* command : {"get_settings", "save_settings"}) {
    const Reply r = h.call_without_state(command, R"({"settings": 5})");
    ASSERT_TRUE(r.shell_error()) << command << ": " << r.text;
    EXPECT_EQ(r.error_message(),
              std::string("state `AppState` is not managed for command `") + command + "`")
        << "the state lookup comes before the argument";
  }
  EXPECT_EQ(h.machine().autostart().enable_calls + h.machine().autostart().disable_calls, 0);
}

// The start-up's reading of settings.json.
class StartupSettingsLoad : public ::testing::Test {
 protected:
  CommandHarness h;
  fs::path file() const { return h.data_dir() / "settings.json"; }
  void write(const std::string& bytes) {
    fs::create_directories(h.data_dir());
    std::ofstream out(file(), std::ios::binary);
    out << bytes;
  }
};

// Startup loading never writes the file; any failure gives the defaults plus a warning, matched
// here by a substring.
TEST_F(StartupSettingsLoad, ReadsTheFileOrFallsBackToTheDefaultsLeavingItUntouched) {
  Settings light;
  light.theme = Theme::Light;
  Settings big_fft;
  big_fft.fft_size = 8192;
  big_fft.start_with_windows = true;
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    Settings expected;
    std::string warning;  // a part of the warning; empty: none
  };
  // A null member counts as damage rather than taking its default, and an out-of-range value
  // reuses the save validation's message.
  const Case cases[] = {
      {"no file", std::nullopt, Settings{}, ""},
      {"the file as written", "{\n  \"fftSize\": 8192,\n  \"startWithWindows\": true\n}", big_fft, ""},
      {"missing members take defaults, unknown ones are ignored", R"({"theme": "light", "extra": [1]})", light, ""},
      {"empty object", "{}", Settings{}, ""},
      {"damaged", "{\n  \"theme\": ", Settings{}, "settings.json is damaged (EOF while parsing a value at line 2 column 11)"},
      {"empty file", "", Settings{}, "settings.json is damaged"},
      {"not an object", "[]", Settings{}, "expected struct Settings"},
      {"wrong member form", R"({"theme": "Light"})", Settings{}, "unknown variant `Light`"},
      {"null member", R"({"fftSize": null})", Settings{}, "settings.json is damaged"},
      {"invalid value", R"({"fftSize": 1000})", Settings{},
       "settings.json holds an invalid value (fftSize must be one of [2048, 4096, 8192], got 1000)"},
  };
  for (const auto& c : cases) {
    CommandHarness fresh;
    const fs::path path = fresh.data_dir() / "settings.json";
    if (c.file) {
      fs::create_directories(fresh.data_dir());
      std::ofstream(path, std::ios::binary) << *c.file;
    }
    const StartupSettings loaded = load_startup_settings(fresh.machine().platform());
    EXPECT_EQ(loaded.settings, c.expected) << c.name;
    if (c.warning.empty()) {
      EXPECT_FALSE(loaded.warning.has_value()) << c.name << ": " << loaded.warning.value_or("");
    } else {
      ASSERT_TRUE(loaded.warning.has_value()) << c.name;
      EXPECT_NE(loaded.warning->find(c.warning), std::string::npos) << c.name << ": " << *loaded.warning;
    }
    // Whatever the outcome, the file keeps its exact bytes, and no file is created when none
    // existed.
    if (c.file) {
      EXPECT_EQ(read_bytes(path), *c.file) << c.name << ": the file is left as it was";
    } else {
      EXPECT_FALSE(fs::exists(path)) << c.name;
    }
  }
}

// A record written by save_settings loads back equal to what memory holds, with no warning.
TEST_F(StartupSettingsLoad, ReadsBackWhatSaveWrote) {
  ASSERT_TRUE(h.call("save_settings", settings_arg(R"("theme": "light", "pollingWindowSecs": 5, "gpuTempLimitC": 100)")).ok());
  const StartupSettings loaded = load_startup_settings(h.machine().platform());
  EXPECT_FALSE(loaded.warning.has_value());
  EXPECT_EQ(loaded.settings, h.state().settings_copy());
}

// A folder in the file's place gives a could-not-be-read warning and stays a folder; unsetting
// APPDATA then gives its own warning.
TEST_F(StartupSettingsLoad, AnUnreadableFileOrMissingAppdataGivesTheDefaultsWithAWarning) {
  fs::create_directories(file());
  StartupSettings loaded = load_startup_settings(h.machine().platform());
  EXPECT_EQ(loaded.settings, Settings{});
  ASSERT_TRUE(loaded.warning.has_value());
  EXPECT_NE(loaded.warning->find("could not be read"), std::string::npos) << *loaded.warning;
  EXPECT_TRUE(fs::is_directory(file()));

  h.machine().environment().unset("APPDATA");
  loaded = load_startup_settings(h.machine().platform());
  EXPECT_EQ(loaded.settings, Settings{});
  ASSERT_TRUE(loaded.warning.has_value());
  EXPECT_NE(loaded.warning->find("APPDATA environment variable is not set"), std::string::npos) << *loaded.warning;
}

}  // namespace
}  // namespace morlinex::testing
