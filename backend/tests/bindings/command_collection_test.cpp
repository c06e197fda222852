#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "bindings/command_signatures.h"
#include "dispatch/command.h"
#include "dispatch/invoke_handler.h"

namespace morlinex::bindings {
namespace {

struct Collected {
  TypeCollection types;
  std::vector<CommandSignature> signatures = command_signatures(types);
};

std::vector<std::string> names_of(const std::vector<CommandSignature>& signatures) {
  std::vector<std::string> names;
  for (const CommandSignature& s : signatures) names.push_back(s.name);
  return names;
}

TEST(CommandCollection, HoldsTheInvokeHandlersCommandsInItsOrder) {
  const Collected c;
  const std::vector<std::string> expected(all_command_names.begin(), all_command_names.end());
  // Each subsystem table's entries are checked as well, so an entry served under a misspelt name,
  // which the dispatcher would never reach, fails here.
  EXPECT_EQ(names_of(c.signatures), expected);
  // The set shrinks when a name repeats, so this proves the 57 names are distinct as well as
  // counting them.
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()).size(), 57u);
}

TEST(CommandCollection, DescribesEveryCommandThatIsDispatched) {
  const Collected c;
  const std::vector<std::string> names = names_of(c.signatures);
  const std::set<std::string> collected(names.begin(), names.end());
  for (std::string_view name : all_command_names) {
    EXPECT_TRUE(is_dispatched(name)) << name << " has no handler";
    EXPECT_TRUE(collected.contains(std::string(name))) << name;
  }
  // A subsystem's entry under a misspelt name would never be dispatched: catch it here.
  const std::span<const CommandEntry> sets[] = {settings_commands(), app_info_commands(), system_commands(),
                                                gamepad_commands(),  gpu_commands(),      audio_commands(),
                                                history_commands()};
  for (const auto& set : sets) {
    for (const CommandEntry& entry : set) {
      EXPECT_TRUE(collected.contains(std::string(entry.name))) << entry.name << " is served but not described";
      EXPECT_TRUE(is_dispatched(entry.name)) << entry.name;
    }
  }
}

// Expected arguments and the command's value type before wrapping; the test wraps it in Result
// with AppError itself.
struct SignatureRow {
  std::string_view name;
  std::vector<CommandArgument> arguments;
  DataType value;
};

// Rows follow the order of all_command_names, because the test pairs rows and signatures by index.
// Commands that return nothing expect unit, named none here.
std::vector<SignatureRow> expected_signatures() {
  const DataType none = unit();
  const DataType settings = named("Settings");
  return {
      {"get_settings", {}, settings},
      {"save_settings", {{"settings", settings}}, settings},
      {"get_app_info", {}, named("AppInfo")},
      {"open_logs_folder", {}, none},
      {"open_ms_settings", {{"uri", string()}}, none},
      {"reset_all_data", {}, settings},
      {"gamepad_init", {{"channel", channel_of(named("GamepadStream"))}}, none},
      {"gamepad_subscribe", {}, none},
      {"gamepad_unsubscribe", {}, none},
      {"gamepad_list", {}, list_of(named("ControllerInfo"))},
      {"gamepad_select_polling_device", {{"id", nullable(u32())}, {"window_secs", u8()}}, none},
      {"gamepad_polling_stats", {{"id", u32()}}, nullable(named("PollingStats"))},
      {"gamepad_rumble", {{"id", u32()}, {"low", u16()}, {"high", u16()}, {"duration_ms", u32()}}, none},
      {"gamepad_rumble_triggers", {{"id", u32()}, {"left", u16()}, {"right", u16()}, {"duration_ms", u32()}}, none},
      {"gamepad_stop_rumble", {{"id", u32()}}, none},
      {"gamepad_set_led", {{"id", u32()}, {"r", u8()}, {"g", u8()}, {"b", u8()}}, none},
      {"gamepad_set_player_index", {{"id", u32()}, {"index", u16()}}, none},
      {"gamepad_set_sensors", {{"id", u32()}, {"enabled", boolean()}}, none},
      {"gamepad_add_mapping", {{"mapping", string()}}, none},
      {"gamepad_analyze_drift", {{"samples", list_of(named("StickSample"))}}, named("StickDrift")},
      {"gamepad_analyze_circularity", {{"samples", list_of(named("StickSample"))}}, named("Circularity")},
      {"gamepad_analyze_trigger_range", {{"samples", list_of(f32())}}, named("TriggerRange")},
      {"gamepad_detect_stuck", {{"holds", list_of(named("ButtonHold"))}, {"threshold_ms", nullable(f64())}},
       list_of(string())},
      {"gpu_list_adapters", {}, list_of(named("AdapterInfo"))},
      {"gpu_list_displays", {}, list_of(named("DisplayInfo"))},
      {"gpu_start_telemetry",
       {{"on_sample", channel_of(named("TelemetrySample"))}, {"options", named("SamplerOptions")}},
       none},
      {"gpu_stop_telemetry", {}, none},
      {"gpu_compute_results", {{"frame_times_ms", list_of(f64())}, {"warmup_secs", f64()}}, named("BenchResults")},
      {"gpu_compute_score",
       {{"avg_fps", f64()}, {"rendered_pixels", f64()}, {"scene", named("Scene")}, {"load_is_custom", boolean()}},
       nullable(i32())},
      {"list_audio_devices", {}, named("AudioDevices")},
      {"start_capture",
       {{"device_id", string()}, {"mode", named("CaptureMode")}, {"fft_size", u32()},
        {"channel", channel_of(named("AudioFrame"))}},
       named("CaptureStatus")},
      {"stop_capture", {}, none},
      {"capture_status", {}, nullable(named("CaptureStatus"))},
      {"reset_clip_counter", {}, none},
      {"take_capture_error", {}, nullable(string())},
      {"run_noise_floor", {{"seconds", f32()}}, named("NoiseFloorResult")},
      {"run_voice_snr", {{"seconds", f32()}, {"noise_floor_dbfs", f32()}}, named("VoiceSnrResult")},
      {"run_channel_check", {{"seconds", f32()}}, named("ChannelCheckResult")},
      {"start_recording", {{"max_seconds", f32()}}, none},
      {"stop_recording", {}, named("RecordingSummary")},
      {"is_recording", {}, boolean()},
      {"export_recording_wav", {{"path", string()}}, none},
      {"export_recording_flac", {{"path", string()}}, none},
      {"play_recording", {{"output_id", string()}}, none},
      {"stop_playback", {}, none},
      {"start_monitor", {{"output_id", string()}, {"delay_ms", u32()}, {"volume", f32()}}, none},
      {"stop_monitor", {}, none},
      {"run_frequency_sweep", {{"output_id", string()}, {"seconds", f32()}}, named("SweepResult")},
      {"run_round_trip_latency", {{"output_id", string()}}, named("LatencyResult")},
      {"history_save", {{"entry", named("NewHistoryEntry")}}, named("HistoryEntry")},
      {"history_list", {}, list_of(named("HistoryEntry"))},
      {"history_get", {{"id", string()}}, named("HistoryEntry")},
      {"history_delete", {{"id", string()}}, none},
      {"history_clear", {}, none},
      {"history_export_json", {{"ids", list_of(string())}, {"path", string()}}, none},
      {"history_export_csv", {{"ids", list_of(string())}, {"path", string()}}, none},
      {"history_export_html", {{"ids", list_of(string())}, {"path", string()}}, none},
  };
}

// Joins argument names with ", ", so {id, enabled} gives "id, enabled" and no arguments gives "".
// Comparing these strings prints both whole lists when names or their order differ.
std::string describe(const std::vector<CommandArgument>& arguments) {
  std::string out;
  for (const CommandArgument& a : arguments) out += (out.empty() ? "" : ", ") + a.name;
  return out;
}

TEST(CommandCollection, GivesEachCommandTheArgumentsTheFrontEndSuppliesAndItsResult) {
  const Collected c;
  const std::vector<SignatureRow> rows = expected_signatures();
  // Sizes must match before rows[k] is indexed; the name check then stops at the first row that is
  // out of step.
  ASSERT_EQ(rows.size(), c.signatures.size());
  const DataType app_error = named("AppError");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const CommandSignature& s = c.signatures[k];
    ASSERT_EQ(s.name, rows[k].name);
    EXPECT_EQ(describe(s.arguments), describe(rows[k].arguments)) << s.name;
    // Types are compared only up to the shorter list; a difference in count has already been
    // reported by the describe comparison.
    for (std::size_t a = 0; a < std::min(s.arguments.size(), rows[k].arguments.size()); ++a) {
      EXPECT_EQ(s.arguments[a].type, rows[k].arguments[a].type) << s.name << " " << s.arguments[a].name;
    }
    // Every command's result is Result of its value type and AppError, including the unit ones.
    EXPECT_EQ(s.result, named("Result", {rows[k].value, app_error})) << s.name;
    EXPECT_FALSE(s.deprecated) << s.name;
    EXPECT_FALSE(s.asynchronous) << s.name;
  }
}

// The six gamepad output commands must have empty docs. Every other command needs docs in which
// each line starts with exactly one space, the text as it follows the comment marker.
TEST(CommandCollection, LeavesSixCommandsUndocumentedAndKeepsDocCommentLines) {
  const Collected c;
  const std::set<std::string> undocumented = {"gamepad_rumble",  "gamepad_rumble_triggers",  "gamepad_stop_rumble",
                                              "gamepad_set_led", "gamepad_set_player_index", "gamepad_set_sensors"};
  for (const CommandSignature& s : c.signatures) {
    if (undocumented.contains(s.name)) {
      EXPECT_EQ(s.docs, "") << s.name;
      continue;
    }
    ASSERT_FALSE(s.docs.empty()) << s.name;
    for (std::string_view line : doc_lines(s.docs)) {
      EXPECT_TRUE(line.starts_with(' ') && !line.starts_with("  ")) << s.name << ": '" << line << "'";
    }
  }
  // Index 1 is save_settings in the expected order, so its whole doc text is compared exactly,
  // line breaks included.
  const CommandSignature& save = c.signatures[1];
  EXPECT_EQ(save.docs,
            " Validate, persist to disk, update the in-memory copy, and reconcile the\n"
            " \"start with Windows\" registry entry so the toggle takes effect immediately\n"
            " (SOT §9). Returns the settings actually stored so the UI can resynchronise.");
}

TEST(CommandCollection, RegistersEveryTypeItReachesOnce) {
  const Collected c;
  std::vector<std::string> names;
  for (const NamedType& t : c.types.types()) names.push_back(t.name);
  const std::vector<std::string> expected = {
      "AdapterInfo",      "AppError",         "AppInfo",           "AudioDeviceInfo",   "AudioDevices",
      "AudioFrame",       "Battery",          "BatterySource",     "BatteryState",      "BenchResults",
      "ButtonHold",       "Capabilities",     "CaptureMode",       "CaptureStatus",     "ChannelCheckResult",
      "ChannelVerdict",   "Circularity",      "ConnectionKind",    "ControlDescriptor", "ControllerInfo",
      "DeviceState",      "DisplayInfo",      "DriftRating",       "EndpointDirection", "ErrorCode",
      "EventKind",        "ExclusiveFormatSupport", "FormFactor",  "GamepadFrame",      "GamepadLogEvent",
      "GamepadStream",    "HistBucket",       "HistoryEntry",      "HumResult",         "InputFrame",
      "JoystickFrame",    "LatencyResult",    "MixFormat",         "NewHistoryEntry",   "NoiseFloorResult",
      "PadFamily",        "PadType",          "PollingStats",      "RecordingSummary",  "Result",
      "SampleType",       "SamplerOptions",   "Scene",             "SettingItem",       "Settings",
      "SnrRating",        "StickDrift",       "StickSample",       "SummaryField",      "SweepResult",
      "TelemetrySample",  "TempSource",       "TesterKind",        "Theme",             "TouchPoint",
      "TriggerRange",     "Vec3",             "VoiceSnrResult",
  };
  // Registration order is not checked, only the sorted set of names; the set-size comparison below
  // catches a type registered twice.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  // The streamed message is built only when the expectation fails, so front() is reached only on a
  // non-empty conflicts list.
  EXPECT_TRUE(c.types.conflicts().empty()) << c.types.conflicts().front();
}

// Collected is not const because command_signatures is given its type collection again. A second
// call must register no new types, report no conflicts and return the same docs, results and
// argument names.
TEST(CommandCollection, GivesTheSameListOnEveryCall) {
  Collected c;
  const std::size_t type_count = c.types.types().size();
  const std::vector<CommandSignature> again = command_signatures(c.types);
  EXPECT_EQ(c.types.types().size(), type_count);
  EXPECT_TRUE(c.types.conflicts().empty());
  ASSERT_EQ(again.size(), c.signatures.size());
  for (std::size_t k = 0; k < again.size(); ++k) {
    EXPECT_EQ(again[k].docs, c.signatures[k].docs);
    EXPECT_EQ(again[k].result, c.signatures[k].result);
    EXPECT_EQ(describe(again[k].arguments), describe(c.signatures[k].arguments));
  }
}

// A type name with the rename rule expected for both its read and its write direction.
struct RenameRow {
  std::string_view type;
  RenameRule rule;
};

TEST(CommandCollection, RegistersEachTypesSerialisationAttributes) {
  const Collected c;
  const RenameRow rows[] = {
      {"ErrorCode", RenameRule::ScreamingSnakeCase}, {"AppError", RenameRule::None},
      {"Theme", RenameRule::LowerCase},              {"Settings", RenameRule::CamelCase},
      {"Vec3", RenameRule::None},                    {"StickSample", RenameRule::None},
      {"SnrRating", RenameRule::None},               {"ChannelVerdict", RenameRule::None},
      {"FormFactor", RenameRule::None},              {"DeviceState", RenameRule::None},
      {"EndpointDirection", RenameRule::CamelCase},  {"SampleType", RenameRule::CamelCase},
      {"GamepadStream", RenameRule::CamelCase},      {"HistoryEntry", RenameRule::CamelCase},
  };
  for (const RenameRow& row : rows) {
    const NamedType* t = c.types.find(row.type);
    ASSERT_NE(t, nullptr) << row.type;
    // Read and write rules are checked separately, so a type renamed for output only fails here.
    EXPECT_EQ(t->attributes.rename_write, row.rule) << row.type;
    EXPECT_EQ(t->attributes.rename_read, row.rule) << row.type;
  }
  EXPECT_EQ(c.types.find("GamepadStream")->attributes.tag, std::optional<std::string>("type"));
  EXPECT_TRUE(c.types.find("Settings")->attributes.missing_fields_default);
  // The last field of both history entry types is the payload, which must stay of unknown type so
  // that any JSON passes through.
  EXPECT_EQ(c.types.find("HistoryEntry")->fields.back().type, unknown());
  EXPECT_EQ(c.types.find("NewHistoryEntry")->fields.back().type, unknown());
  // Module paths are checked for these three types only.
  EXPECT_EQ(c.types.find("AudioFrame")->module_path, "morlinex_lib::audio::model");
  EXPECT_EQ(c.types.find("PollingStats")->module_path, "morlinex_lib::gamepad::polling");
  EXPECT_EQ(c.types.find("ButtonHold")->module_path, "morlinex_lib::gamepad::analysis");
}

}  // namespace
}  // namespace morlinex::bindings
