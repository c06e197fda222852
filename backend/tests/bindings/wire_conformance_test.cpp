#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <thread>

#include "audio/model/devices.h"
#include "bindings/wire_names.h"
#include "dispatch/invoke_handler.h"
#include "error/error_json.h"
#include "error/type_registration.h"
#include "gamepad/analysis.h"
#include "gamepad/model.h"
#include "gpu/results/results.h"
#include "gpu/telemetry/telemetry.h"
#include "history/model.h"
#include "settings/settings.h"
#include "json/write.h"
#include "support/bindings_wire.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using namespace bindings;
using ::testing::HasSubstr;

TypeCollection sample_types() {
  TypeCollection types;
  const DataType mode = types.define("tests::model", "Mode", [](TypeCollection&) {
    return enumeration({}, rename_all(RenameRule::CamelCase), {unit_variant("Shared"), unit_variant("FullCheck")});
  });
  types.define("tests::model", "Status", [&](TypeCollection&) {
    return record({}, rename_all(RenameRule::CamelCase),
                  {field("sample_rate", u32()), field("channels", u16()), field("offset", i16()),
                   field("level", f32()), field("mode", mode), field("label", nullable(string())),
                   field("peaks", list_of(f32()))});
  });
  types.define("tests::model", "Stream", [](TypeCollection&) {
    Attributes tagged = rename_all(RenameRule::CamelCase);
    tagged.tag = "type";
    return enumeration({}, tagged,
                       {struct_variant("Devices", {field("devices", list_of(string()))}), unit_variant("Idle")});
  });
  register_result(types);
  return types;
}

struct WireCase {
  DataType type;
  std::string_view json;
  std::string_view mismatch;  // empty: the value conforms
};

TEST(WireConformance, HoldsValuesToTheFormOfTheirDescription) {
  const TypeCollection types = sample_types();
  const std::string status_ok =
      R"({"sampleRate":48000,"channels":2,"offset":-32768,"level":-3.5,"mode":"fullCheck","label":null,"peaks":[0.5,1]})";
  const WireCase cases[] = {
      {named("Status"), status_ok, ""},
      {named("Status"), R"({"channels":2,"sampleRate":48000,"offset":0,"level":0,"mode":"shared","label":"a","peaks":[]})",
       "$: keys [channels, sampleRate"},
      {named("Status"), R"({"sampleRate":48000,"channels":2,"offset":0,"level":0,"mode":"shared","label":null})",
       "$: keys"},
      {named("Status"), R"({"sampleRate":-1,"channels":2,"offset":0,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.sampleRate: expected an integer of type u32"},
      {named("Status"), R"({"sampleRate":1,"channels":65536,"offset":0,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.channels: expected an integer of type u16"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":-32769,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.offset: expected an integer of type i16"},
      {named("Status"), R"({"sampleRate":2.5,"channels":1,"offset":0,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.sampleRate: expected an integer"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":null,"mode":"shared","label":null,"peaks":[]})",
       "$.level: expected a number"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0,"mode":"Shared","label":null,"peaks":[]})",
       "$.mode: no variant of Mode"},
      // Single precision: the shortest text of a float, or an integer the float holds exactly.
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0.1,"mode":"shared","label":null,"peaks":[16777216]})",
       ""},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0.10000000149011612,"mode":"shared","label":null,"peaks":[]})",
       "$.level: expected a single-precision number, got 0.10000000149011612 (as f32: 0.1)"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0.6000000000000001,"mode":"shared","label":null,"peaks":[]})",
       "$.level: expected a single-precision number"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0,"mode":"shared","label":null,"peaks":[16777217]})",
       "$.peaks[0]: expected a single-precision number"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0,"mode":"shared","label":null,"peaks":["x"]})",
       "$.peaks[0]: expected a number"},
      {named("Stream"), R"({"type":"devices","devices":["pad"]})", ""},
      {named("Stream"), R"({"type":"idle"})", ""},
      {named("Stream"), R"({"devices":[],"type":"devices"})", "$: keys [devices, type]"},
      {named("Stream"), R"({"type":"frame"})", "\"frame\" is no variant of Stream"},
      {named("Result", {u8(), string()}), R"({"ok":7})", ""},
      {named("Result", {u8(), string()}), R"({"err":7})", "$.err: expected a string"},
      {unknown(), R"({"any":[1,true,null]})", ""},
      {unit(), "null", ""},
      {unit(), "0", "$: expected null"},
      {nullable(named("Mode")), "null", ""},
  };
  for (const WireCase& c : cases) {
    const auto mismatch = wire_mismatch(parse_or_fail(c.json), c.type, types);
    if (c.mismatch.empty()) {
      EXPECT_EQ(mismatch, std::nullopt) << c.json;
    } else {
      ASSERT_TRUE(mismatch.has_value()) << c.json;
      EXPECT_THAT(*mismatch, HasSubstr(std::string(c.mismatch))) << c.json;
    }
  }
}

struct CallCase {
  std::string_view command;
  std::string_view args;
};

/// Holds one real answer to the bindings: a resolved value to the command's value type, a
/// command's rejection to AppError. The shell's own rejections (a string) mean the call
/// never reached the command, so the case checked nothing: that fails too.
void expect_conforming(const BindingsOracle& bindings, std::string_view command, std::string_view args,
                       const Reply& r) {
  if (r.ok()) {
    EXPECT_EQ(bindings.reply_mismatch(command, r.value), std::nullopt) << command << " " << args << "\n" << r.text;
  } else if (r.app_error()) {
    EXPECT_EQ(bindings.rejection_mismatch(r.value), std::nullopt) << command << " " << args << "\n" << r.text;
  } else {
    ADD_FAILURE() << command << " " << args << " was not answered by the command: " << r.text;
  }
}

/// Messages the back end sent on a channel argument, each held to the channel's message
/// type. A stream repeats its forms, so the first departure is shown with the count.
void expect_messages_conform(const BindingsOracle& bindings, std::string_view command, std::string_view argument,
                             const std::vector<std::string>& messages) {
  std::size_t departing = 0;
  for (const std::string& text : messages) {
    const auto mismatch = bindings.message_mismatch(command, argument, parse_or_fail(text));
    if (mismatch && departing++ == 0) ADD_FAILURE() << *mismatch << "\n" << text;
  }
  EXPECT_EQ(departing, 0u) << "of " << messages.size() << " messages on " << command << " " << argument;
}

/// A JSON string literal of a path, for the argument texts.
std::string json_path(const std::filesystem::path& path) {
  json::Writer w;
  w.string(path.string());
  return w.take();
}

/// Replaces every "{name}" in the text with its value.
std::string substituted(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
  std::string out(text);
  for (const auto& [name, value] : values) {
    const std::string marker = "{" + name + "}";
    for (std::size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + value.size())) {
      out.replace(at, marker.size(), value);
    }
  }
  return out;
}

// --- the commands of each area, with arguments that reach their answers of every form -------

constexpr CallCase settings_calls[] = {
    {"get_settings", "{}"},
    {"save_settings", R"({"settings":{"theme":"light","fftSize":8192}})"},
    {"save_settings",
     R"({"settings":{"theme":"dark","stickTrail":false,"pollingWindowSecs":5,"fftSize":2048,)"
     R"("defaultBenchDurationSecs":0,"gpuTempLimitC":100,"startWithWindows":true}})"},
    {"save_settings", R"({"settings":{"pollingWindowSecs":3}})"},
    {"get_settings", "{}"},
};

constexpr CallCase app_info_calls[] = {
    {"get_app_info", "{}"},
};

constexpr CallCase system_calls[] = {
    {"open_logs_folder", "{}"},
    {"open_ms_settings", R"({"uri":"ms-settings:privacy-microphone"})"},
    {"open_ms_settings", R"({"uri":"ms-settings:privacy-webcam"})"},
    {"reset_all_data", "{}"},
};

constexpr CallCase gpu_result_calls[] = {
    {"gpu_compute_results", R"({"frameTimesMs":[16.7,16.6,17.1,33.4],"warmupSecs":0})"},
    {"gpu_compute_results", R"({"frameTimesMs":[5,5,5,5,5,5,5,5,500],"warmupSecs":0.01})"},
    {"gpu_compute_results", R"({"frameTimesMs":[],"warmupSecs":0})"},
    {"gpu_compute_results", R"({"frameTimesMs":[10,10],"warmupSecs":60})"},
    {"gpu_compute_score", R"({"avgFps":60,"renderedPixels":2073600,"scene":"shaderAlu","loadIsCustom":false})"},
    {"gpu_compute_score", R"({"avgFps":60,"renderedPixels":2073600,"scene":"geometry","loadIsCustom":true})"},
    {"gpu_compute_score", R"({"avgFps":1e300,"renderedPixels":1e300,"scene":"particles","loadIsCustom":false})"},
    {"gpu_compute_score", R"({"avgFps":-5,"renderedPixels":2073600,"scene":"fillRate","loadIsCustom":false})"},
};

// The listings on the default machine, where every optional fact is present on one device
// and absent on another.
constexpr CallCase gpu_listing_calls[] = {
    {"gpu_list_adapters", "{}"},
    {"gpu_list_displays", "{}"},
};

constexpr CallCase gamepad_analysis_calls[] = {
    {"gamepad_analyze_drift", R"({"samples":[]})"},
    {"gamepad_analyze_drift", R"({"samples":[{"x":0.02,"y":-0.01},{"x":0.03,"y":-0.02},[0.025,-0.015]]})"},
    {"gamepad_analyze_drift", R"({"samples":[{"x":0.9,"y":0.9}]})"},
    {"gamepad_analyze_circularity", R"({"samples":[]})"},
    {"gamepad_analyze_circularity", R"({"samples":[{"x":1,"y":0},{"x":0,"y":1},{"x":-0.7,"y":-0.7},{"x":0.1,"y":0}]})"},
    {"gamepad_analyze_trigger_range", R"({"samples":[]})"},
    {"gamepad_analyze_trigger_range", R"({"samples":[0,0.01,0.5,0.995,1]})"},
    {"gamepad_detect_stuck", R"({"holds":[],"thresholdMs":null})"},
    {"gamepad_detect_stuck", R"({"holds":[{"id":"south","heldMs":12000},["east",50]]})"},
    {"gamepad_detect_stuck", R"({"holds":[{"id":"south","heldMs":12000}],"thresholdMs":20000})"},
};

// With the stand-in service running (the default machine's three controllers).
constexpr CallCase gamepad_request_calls[] = {
    {"gamepad_list", "{}"},
    {"gamepad_polling_stats", R"({"id":1})"},
    {"gamepad_subscribe", "{}"},
    {"gamepad_unsubscribe", "{}"},
    {"gamepad_select_polling_device", R"({"id":1,"windowSecs":1})"},
    {"gamepad_select_polling_device", R"({"id":null,"windowSecs":2})"},
    {"gamepad_rumble", R"({"id":1,"low":65535,"high":0,"durationMs":100})"},
    {"gamepad_rumble_triggers", R"({"id":3,"left":100,"right":200,"durationMs":0})"},
    {"gamepad_stop_rumble", R"({"id":1})"},
    {"gamepad_set_led", R"({"id":1,"r":255,"g":0,"b":7})"},
    {"gamepad_set_player_index", R"({"id":2,"index":3})"},
    {"gamepad_set_sensors", R"({"id":1,"enabled":true})"},
    {"gamepad_add_mapping", R"({"mapping":"0300b27f091200005a02000000010000,Stick,a:b0,"})"},
    {"gamepad_add_mapping", R"({"mapping":"not,a mapping"})"},
    {"gamepad_list", "{}"},
};

// Without a service every request is the command's own "DEVICE" failure.
constexpr CallCase gamepad_without_service_calls[] = {
    {"gamepad_init", R"({"channel":"__CHANNEL__:1"})"},
    {"gamepad_subscribe", "{}"},
    {"gamepad_rumble", R"({"id":1,"low":1,"high":2,"durationMs":3})"},
    {"gamepad_add_mapping", R"({"mapping":"x"})"},
    {"gamepad_list", "{}"},
    {"gamepad_polling_stats", R"({"id":1})"},
};

constexpr CallCase audio_calls[] = {
    // The default machine's endpoints include one that cannot be activated (no mix format)
    // and one whose enhancements flag cannot be read.
    {"list_audio_devices", "{}"},
};

// The recorder, its exports, playback, monitoring and the loopback tests, in order on the
// default machine, each with whether it answers with a value or with its own failure.
struct OutcomeCase {
  std::string_view command;
  std::string_view args;
  bool ok;
};

constexpr OutcomeCase recorder_calls[] = {
    {"is_recording", "{}", true},
    {"start_recording", R"({"maxSeconds":1})", false},
    {"stop_recording", "{}", false},
    {"export_recording_wav", R"({"path":{dir}/early.wav"})", false},
    {"play_recording", R"({"outputId":""})", false},
    {"run_round_trip_latency", R"({"outputId":""})", false},
    {"run_frequency_sweep", R"({"outputId":"","seconds":20.5})", false},
    {"start_monitor", R"({"outputId":"","delayMs":2001,"volume":1})", false},
    {"start_capture", R"({"deviceId":"","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})", true},
    {"start_recording", R"({"maxSeconds":0.2})", true},
    {"is_recording", "{}", true},
    {"stop_recording", "{}", true},  // once the tap has filled
    {"stop_recording", "{}", false},
    {"export_recording_wav", R"({"path":{dir}/take.wav"})", true},
    {"export_recording_flac", R"({"path":{dir}/take.flac"})", true},
    {"export_recording_flac", R"({"path":"   "})", false},
    {"export_recording_wav", R"({"path":{dir}/missing/take.wav"})", false},
    {"play_recording", R"({"outputId":""})", true},
    {"stop_playback", "{}", true},
    {"stop_playback", "{}", true},
    {"start_monitor", R"({"outputId":"","delayMs":100,"volume":1.5})", true},
    {"stop_monitor", "{}", true},
    {"stop_monitor", "{}", true},
    {"run_frequency_sweep", R"({"outputId":"","seconds":0.5})", true},
    {"run_round_trip_latency", R"({"outputId":""})", true},
};

// A live capture on the default microphone, its level tests, and the same commands once
// it has stopped (their own errors).
constexpr CallCase capture_calls[] = {
    {"capture_status", "{}"},
    {"take_capture_error", "{}"},
    {"run_noise_floor", R"({"seconds":0.2})"},
    // A refused exclusive start has already stopped the capture before it; a refused FFT
    // size leaves the running one alone.
    {"start_capture", R"({"deviceId":"","mode":"exclusive","fftSize":4096,"channel":"__CHANNEL__:9"})"},
    {"start_capture", R"({"deviceId":"","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:9"})"},
    {"start_capture", R"({"deviceId":"","mode":"shared","fftSize":1024,"channel":"__CHANNEL__:9"})"},
    {"capture_status", "{}"},
    {"reset_clip_counter", "{}"},
    {"take_capture_error", "{}"},
    {"run_noise_floor", R"({"seconds":0.2})"},
    {"run_voice_snr", R"({"seconds":0.2,"noiseFloorDbfs":-60})"},
    {"run_channel_check", R"({"seconds":0.2})"},
    {"run_noise_floor", R"({"seconds":0})"},
    {"stop_capture", "{}"},
    {"capture_status", "{}"},
    {"reset_clip_counter", "{}"},
};

// {id} is the id of the entry the last history_save answered; {dir} a folder for exports.
constexpr CallCase history_calls[] = {
    {"history_list", "{}"},
    {"history_save",
     R"({"entry":{"tester":"gpu","deviceLabel":"GPU 0","settingsSummary":[{"label":"Scene","value":"alu"}],)"
     R"("summary":[{"label":"FPS","value":60,"unit":"fps"},{"label":"Score","value":1.5e-7,"unit":null}],)"
     R"("payload":{"z":{"b":[1,-2,2.5,18446744073709551615,-9223372036854775808],"a":"text"},"a":[true,false,null]}}})"},
    {"history_get", R"({"id":"{id}"})"},
    {"history_save",
     R"({"entry":{"tester":"fullCheck","deviceLabel":"","settingsSummary":[],"summary":[],"payload":[1,{"k":[]}]}})"},
    {"history_save",
     R"({"entry":{"tester":"gamepad","deviceLabel":"Pad \"1\"\n","settingsSummary":[],"summary":[],"payload":"text"}})"},
    {"history_save", R"({"entry":{"tester":"microphone","deviceLabel":"Mic","settingsSummary":[],"summary":[],"payload":7}})"},
    {"history_save", R"({"entry":{"tester":"gpu","deviceLabel":"G","settingsSummary":[],"summary":[],"payload":-7.25}})"},
    {"history_save", R"({"entry":{"tester":"gpu","deviceLabel":"G","settingsSummary":[],"summary":[],"payload":true}})"},
    {"history_save", R"({"entry":{"tester":"gpu","deviceLabel":"G","settingsSummary":[],"summary":[],"payload":null}})"},
    {"history_get", R"({"id":"{id}"})"},
    {"history_list", "{}"},
    {"history_export_json", R"({"ids":["{id}"],"path":{dir}/export.json"})"},
    {"history_export_csv", R"({"ids":["{id}"],"path":{dir}/export.csv"})"},
    {"history_export_html", R"({"ids":["{id}"],"path":{dir}/export.html"})"},
    {"history_export_json", R"({"ids":["no-such-id"],"path":{dir}/missing.json"})"},
    {"history_export_csv", R"({"ids":[],"path":""})"},
    {"history_delete", R"({"id":"{id}"})"},
    {"history_get", R"({"id":"{id}"})"},
    {"history_delete", R"({"id":"{id}"})"},
    {"history_clear", "{}"},
    {"history_list", "{}"},
};

// The commands whose messages are checked on their channels, below.
constexpr CallCase channel_calls[] = {
    {"gamepad_init", R"({"channel":"__CHANNEL__:1"})"},
    {"gpu_start_telemetry", R"({"onSample":"__CHANNEL__:1","options":{"tempLimitC":null,"adapterLuid":null}})"},
    {"gpu_stop_telemetry", "{}"},
};

const std::span<const CallCase> every_table[] = {settings_calls,      app_info_calls,        system_calls,
                                                 gpu_result_calls,    gpu_listing_calls,     gamepad_analysis_calls,
                                                 gamepad_request_calls, gamepad_without_service_calls, audio_calls, capture_calls,
                                                 history_calls,       channel_calls};

/// Runs the calls in order on one harness. The joined path of an export folder sits
/// inside the harness' own temporary folder.
void run_calls(CommandHarness& h, const BindingsOracle& bindings, std::span<const CallCase> calls) {
  std::string last_id = "none-saved-yet";
  // The path text without its closing quote, so that a case can append a file name.
  std::string dir = json_path(h.appdata() / "exports");
  dir.pop_back();
  for (const CallCase& c : calls) {
    const std::string args = substituted(c.args, {{"id", last_id}, {"dir", dir}});
    const Reply r = h.call(c.command, args);
    expect_conforming(bindings, c.command, args, r);
    if (c.command == "history_save" && r.ok()) last_id = r.value.find("id")->as_string();
  }
}

// Every command that stands answers in the form the front end is compiled against.
TEST(WireConformance, RealRepliesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  for (const auto calls : {std::span<const CallCase>(settings_calls), std::span<const CallCase>(app_info_calls),
                           std::span<const CallCase>(gpu_result_calls)}) {
    run_calls(h, bindings, calls);
  }
}

TEST(WireConformance, SystemCommandsMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  ASSERT_TRUE(h.call("save_settings", R"({"settings":{"theme":"light"}})").ok());
  run_calls(h, bindings, system_calls);
  // Without the data folder's variable the same commands fail with their own errors.
  h.machine().environment().unset("APPDATA");
  run_calls(h, bindings, system_calls);
}

TEST(WireConformance, HistoryRepliesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  run_calls(h, bindings, history_calls);
  // A stored file that cannot be read is a "SERIALIZATION" failure of every reader.
  std::filesystem::create_directories(h.data_dir());
  std::ofstream(h.data_dir() / "history.json", std::ios::binary) << "[{";
  run_calls(h, bindings, history_calls);
}

TEST(WireConformance, GpuListingsMatchTheBindings) {
  const BindingsOracle bindings;
  {
    CommandHarness h;
    run_calls(h, bindings, gpu_listing_calls);
  }
  // Every optional fact absent: no feature level, no driver facts, no colour facts, no mode.
  {
    CommandHarness h(R"({"gpu": {"adapters": [{"description": "Bare", "featureLevel": null,
                        "outputs": [{"deviceName": "\\\\.\\DISPLAY9", "output6": false, "mode": null,
                                     "desktop": {"left": 0, "top": 0, "right": 800, "bottom": 600}}]}]},
                        "registry": {}})");
    const Reply adapters = h.call("gpu_list_adapters");
    ASSERT_TRUE(adapters.ok()) << adapters.text;
    ASSERT_EQ(adapters.value.items().size(), 1u) << adapters.text;
    for (const char* key : {"featureLevel", "driverVersion", "driverDate"}) {
      EXPECT_TRUE(adapters.value.items()[0].find(key)->is_null()) << key;
    }
    const Reply displays = h.call("gpu_list_displays");
    ASSERT_TRUE(displays.ok()) << displays.text;
    ASSERT_EQ(displays.value.items().size(), 1u) << displays.text;
    for (const char* key : {"refreshHz", "bitsPerColor", "hdrEnabled", "colorSpace"}) {
      EXPECT_TRUE(displays.value.items()[0].find(key)->is_null()) << key;
    }
    run_calls(h, bindings, gpu_listing_calls);
  }
  // DXGI failing: the commands' own "DEVICE" errors.
  {
    CommandHarness h(R"({"gpu": {"failCreateFactory": {"hresult": "0x80004005", "message": "Unspecified error"}}})");
    run_calls(h, bindings, gpu_listing_calls);
  }
}

TEST(WireConformance, AudioEndpointListingMatchesTheBindings) {
  const BindingsOracle bindings;
  {
    CommandHarness h;
    const Reply r = h.call("list_audio_devices");
    ASSERT_TRUE(r.ok()) << r.text;
    bool without_mix_format = false;
    bool with_mix_format = false;
    for (const char* direction : {"capture", "render"}) {
      for (const json::Value& device : r.value.find(direction)->items()) {
        (device.find("mixFormat")->is_null() ? without_mix_format : with_mix_format) = true;
      }
    }
    EXPECT_TRUE(without_mix_format && with_mix_format) << r.text;
    run_calls(h, bindings, audio_calls);
  }
  {
    CommandHarness h(R"({"audioEndpoints": {}})");
    run_calls(h, bindings, audio_calls);
  }
  {
    CommandHarness h(
        R"({"audioEndpoints": {"createEnumerator": {"hresult": "0x80040154", "description": "Class not registered"}}})");
    run_calls(h, bindings, audio_calls);
  }
}

TEST(WireConformance, GamepadRepliesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  run_calls(h, bindings, gamepad_analysis_calls);
  run_calls(h, bindings, gamepad_without_service_calls);
  h.start_gamepad_service();
  run_calls(h, bindings, gamepad_request_calls);

  // The statistics once the service has measured the selected controller.
  ASSERT_TRUE(h.call("gamepad_select_polling_device", R"({"id":3,"windowSecs":1})").ok());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Reply stats = h.call("gamepad_polling_stats", R"({"id":3})");
  while (stats.ok() && stats.value.is_null() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stats = h.call("gamepad_polling_stats", R"({"id":3})");
  }
  ASSERT_TRUE(stats.value.is_object()) << stats.text;
  EXPECT_FALSE(stats.value.find("histogram")->items().empty()) << stats.text;
  expect_conforming(bindings, "gamepad_polling_stats", R"({"id":3})", stats);
}

/// Waits until the channel's messages hold everything `seen` asks for.
template <class Seen>
std::vector<std::string> wait_until(const RecordingChannel& channel, Seen seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::string> messages = channel.messages();
  while (!seen(messages) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    messages = channel.messages();
  }
  return messages;
}

/// What the gamepad stream has shown so far, by the forms its optional parts took.
struct StreamForms {
  std::set<std::string> types;
  bool frame_without_gamepad = false;
  bool frame_with_gamepad = false;
  bool frame_with_touches = false;
  bool frame_without_touches = false;
  bool frame_with_sensors = false;
  bool frame_without_sensors = false;
  bool event_of_each_kind_seen = false;

  bool complete() const {
    return types.size() == 3 && frame_without_gamepad && frame_with_gamepad && frame_with_touches &&
           frame_without_touches && frame_with_sensors && frame_without_sensors && event_of_each_kind_seen;
  }
};

StreamForms stream_forms(const std::vector<std::string>& messages) {
  StreamForms forms;
  std::set<std::string> kinds;
  for (const std::string& text : messages) {
    const json::Value m = parse_or_fail(text);
    const json::Value* type = m.find("type");
    if (type == nullptr || !type->is_string()) continue;
    forms.types.insert(type->as_string());
    if (const json::Value* frame = m.find("frame"); frame != nullptr && frame->is_object()) {
      const bool gamepad = frame->find("gamepad") != nullptr && !frame->find("gamepad")->is_null();
      (gamepad ? forms.frame_with_gamepad : forms.frame_without_gamepad) = true;
      const json::Value* touches = frame->find("touches");
      const bool touched = touches != nullptr && touches->is_array() && !touches->items().empty();
      (touched ? forms.frame_with_touches : forms.frame_without_touches) = true;
      const bool sensors = frame->find("gyro") != nullptr && !frame->find("gyro")->is_null();
      (sensors ? forms.frame_with_sensors : forms.frame_without_sensors) = true;
    }
    if (const json::Value* events = m.find("events"); events != nullptr && events->is_array()) {
      for (const json::Value& e : events->items()) {
        if (const json::Value* kind = e.find("kind"); kind != nullptr && kind->is_string()) kinds.insert(kind->as_string());
      }
    }
  }
  // The simulated controllers move sticks, buttons and the hat, touch and report sensors;
  // connection events need a hot-plug, which the default machine has not.
  forms.event_of_each_kind_seen = kinds.contains("axis") && kinds.contains("button") && kinds.contains("hat") &&
                                  kinds.contains("sensor") && kinds.contains("touchpad");
  return forms;
}

// Devices, frames (mapped and raw controllers, touched and untouched, sensors on and off)
// and event batches, as the stand-in service sends them on the gamepad_init channel.
TEST(WireConformance, GamepadStreamMessagesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  h.start_gamepad_service();
  ASSERT_TRUE(h.call("gamepad_init", R"({"channel":"__CHANNEL__:1"})").ok());
  ASSERT_TRUE(h.call("gamepad_set_sensors", R"({"id":1,"enabled":true})").ok());
  ASSERT_TRUE(h.call("gamepad_subscribe").ok());
  // Only pad 1 has sensors; it touches its pad for the first of every two seconds.
  const auto messages = wait_until(*h.channel(1), [](const auto& m) { return stream_forms(m).complete(); });
  ASSERT_TRUE(h.call("gamepad_unsubscribe").ok());
  const StreamForms forms = stream_forms(messages);
  EXPECT_TRUE(forms.complete()) << "types seen: " << forms.types.size() << ", messages: " << messages.size();
  expect_messages_conform(bindings, "gamepad_init", "channel", messages);
}

// A hot-plugged controller: its arrival and departure as device lists and connection events.
TEST(WireConformance, GamepadHotPlugMessagesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h(R"({"gamepad": {"controllers": [
      {"info": {"id": 7, "name": "Late", "guid": "0300c39e091200005a03000000010000", "numAxes": 2, "numButtons": 1},
       "pollingHz": 100, "connectAfterMs": 300, "disconnectAfterMs": 600}]}})");
  h.start_gamepad_service();
  ASSERT_TRUE(h.call("gamepad_init", R"({"channel":"__CHANNEL__:1"})").ok());
  ASSERT_TRUE(h.call("gamepad_subscribe").ok());
  const auto connection_events = [](const std::vector<std::string>& messages) {
    std::size_t count = 0;
    for (const std::string& text : messages) count += text.find(R"("kind":"connection")") != std::string::npos;
    return count;
  };
  const auto messages = wait_until(*h.channel(1), [&](const auto& m) { return connection_events(m) >= 2; });
  EXPECT_GE(connection_events(messages), 2u);
  expect_messages_conform(bindings, "gamepad_init", "channel", messages);
}

// Samples with every metric read, with none readable, and the final one of a safety stop.
TEST(WireConformance, CaptureRepliesAndFramesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  run_calls(h, bindings, capture_calls);
  const auto frames = h.channel(9)->messages();
  ASSERT_FALSE(frames.empty()) << "the capture sent no frames";
  expect_messages_conform(bindings, "start_capture", "channel", frames);
}

TEST(WireConformance, RecorderRepliesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  std::filesystem::create_directories(h.appdata() / "exports");
  std::string dir = json_path(h.appdata() / "exports");
  dir.pop_back();
  bool recording_filled = false;
  for (const OutcomeCase& c : recorder_calls) {
    const std::string args = substituted(c.args, {{"dir", dir}});
    if (c.command == "stop_recording" && c.ok && !recording_filled) {
      recording_filled = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const Reply r = h.call(c.command, args);
    EXPECT_EQ(r.ok(), c.ok) << c.command << " " << args << "\n" << r.text;
    expect_conforming(bindings, c.command, args, r);
  }
}

TEST(WireConformance, TelemetrySamplesMatchTheBindings) {
  const BindingsOracle bindings;
  struct Run {
    std::string_view profile;
    std::string_view options;
    std::size_t samples;
  };
  const Run runs[] = {
      {"{}", R"({"tempLimitC":null,"adapterLuid":null})", 2},
      {R"({"gpu": {"nvml": null, "pdh": null}})", R"({"tempLimitC":90,"adapterLuid":"0x00000000_0x0000D1E5"})", 2},
      {R"({"gpu": {"nvml": {"temperatures": [80, 95]}}})", R"({"tempLimitC":85,"adapterLuid":null})", 1},
  };
  for (const Run& run : runs) {
    CommandHarness h(run.profile);
    const std::string args = R"({"onSample":"__CHANNEL__:1","options":)" + std::string(run.options) + "}";
    expect_conforming(bindings, "gpu_start_telemetry", args, h.call("gpu_start_telemetry", args));
    const auto messages = h.channel(1)->wait_for(run.samples, std::chrono::seconds(20));
    expect_conforming(bindings, "gpu_stop_telemetry", "{}", h.call("gpu_stop_telemetry"));
    ASSERT_GE(messages.size(), run.samples) << run.profile;
    expect_messages_conform(bindings, "gpu_start_telemetry", "onSample", messages);
  }
}

// A figure that is not finite is written as null in every reply, while the bindings give
// such figures the type number: the one form in which a reply leaves its declared type.
// It arises only from inputs at the edge of the number range.
TEST(WireConformance, FiguresThatAreNotFiniteAreWrittenAsNull) {
  const BindingsOracle bindings;
  CommandHarness h;
  const struct {
    std::string_view command;
    std::string_view args;
    std::string_view first_null;
  } cases[] = {
      // The kept frame times add up to infinity: the average frame time is infinite.
      {"gpu_compute_results", R"({"frameTimesMs":[1e308,1e308],"warmupSecs":0})", "$.avgFrameTimeMs"},
      // A sample beyond single precision reads as infinite.
      {"gamepad_analyze_drift", R"({"samples":[{"x":1e39,"y":0}]})", "$.offsetX"},
  };
  for (const auto& c : cases) {
    const Reply r = h.call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << c.command << " " << r.text;
    EXPECT_EQ(bindings.reply_mismatch(c.command, r.value), std::string(c.first_null) + ": expected a number")
        << r.text;
  }
}

/// The wire text of every value of an enumeration, written by its own writer.
template <class E>
std::vector<std::string> written_values(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(json::to_json_text(static_cast<E>(k)).json);
  return out;
}

struct EnumerationCase {
  std::string_view type;
  std::vector<std::string> written;  // one per value of the C++ enumeration, in order
};

// The replies above show the values the simulated machine happens to produce; here every
// value that a writer knows must be a variant of the type's registration, in its order,
// and every registered variant must be one that the writer produces.
TEST(WireConformance, EveryEnumerationValueIsWrittenAsItsRegisteredVariant) {
  const BindingsOracle bindings;
  std::vector<std::string> error_codes;
  for (std::size_t k = 0; k < 8; ++k) {
    const json::Value rejection = parse_or_fail(app_error_to_json(make_app_error(static_cast<ErrorCode>(k), "m")).json);
    EXPECT_EQ(bindings.rejection_mismatch(rejection), std::nullopt) << rejection.find("code")->as_string();
    error_codes.push_back("\"" + rejection.find("code")->as_string() + "\"");
  }
  const EnumerationCase cases[] = {
      {"ErrorCode", error_codes},
      {"Theme", written_values<Theme>(2)},
      {"PadType", written_values<gamepad::PadType>(gamepad::pad_type_wire_names.size())},
      {"PadFamily", written_values<gamepad::PadFamily>(gamepad::pad_family_wire_names.size())},
      {"ConnectionKind", written_values<gamepad::ConnectionKind>(gamepad::connection_kind_wire_names.size())},
      {"BatteryState", written_values<gamepad::BatteryState>(gamepad::battery_state_wire_names.size())},
      {"BatterySource", written_values<gamepad::BatterySource>(gamepad::battery_source_wire_names.size())},
      {"EventKind", written_values<gamepad::EventKind>(gamepad::event_kind_wire_names.size())},
      {"DriftRating", written_values<gamepad::DriftRating>(gamepad::drift_rating_wire_names.size())},
      {"Scene", written_values<gpu::Scene>(4)},
      {"TempSource", written_values<gpu::TempSource>(2)},
      {"TesterKind", written_values<history::TesterKind>(4)},
      {"EndpointDirection",
       written_values<audio::model::EndpointDirection>(audio::model::endpoint_direction_wire_names.size())},
      {"FormFactor", written_values<audio::model::FormFactor>(audio::model::form_factor_wire_names.size())},
      {"DeviceState", written_values<audio::model::DeviceState>(audio::model::device_state_wire_names.size())},
      {"SampleType", written_values<audio::model::SampleType>(audio::model::sample_type_wire_names.size())},
  };
  for (const EnumerationCase& c : cases) {
    const bindings::NamedType* registered = bindings.types().find(c.type);
    ASSERT_NE(registered, nullptr) << c.type;
    std::vector<std::string> variants;
    for (const bindings::Variant& v : registered->variants) {
      variants.push_back("\"" + bindings::variant_wire_name(v.name, registered->attributes.rename_write) + "\"");
    }
    EXPECT_EQ(c.written, variants) << c.type;
  }
}

// Each command that the invoke handler serves has its answers checked above, so that a
// command joining the handler joins these checks too.
TEST(WireConformance, EveryDispatchedCommandHasItsAnswersChecked) {
  std::set<std::string_view> checked;
  for (const auto& table : every_table) {
    for (const CallCase& c : table) checked.insert(c.command);
  }
  for (const OutcomeCase& c : recorder_calls) checked.insert(c.command);
  for (std::string_view name : all_command_names) {
    EXPECT_TRUE(is_dispatched(name)) << name << " has no handler";
    EXPECT_TRUE(checked.contains(name)) << name << " is dispatched but none of its answers is checked";
  }
}

}  // namespace
}  // namespace morlinex::testing
