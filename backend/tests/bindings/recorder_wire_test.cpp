// The real answers of the recording, export, playback, monitoring, sweep and latency
// commands against the bindings the front end is compiled against.

#include <gtest/gtest.h>

#include <thread>

#include "support/bindings_wire.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

struct CallCase {
  std::string_view command;
  std::string_view args;
  bool ok;  // whether this case answers with a value, or with the command's own failure
};

// In order, on the default machine: {dir} is a folder for the exports.
constexpr CallCase recorder_calls[] = {
    {"is_recording", "{}", true},
    {"start_recording", R"({"maxSeconds":1})", false},
    {"stop_recording", "{}", false},
    {"export_recording_wav", R"({"path":"{dir}/early.wav"})", false},
    {"play_recording", R"({"outputId":""})", false},
    {"run_round_trip_latency", R"({"outputId":""})", false},
    {"run_frequency_sweep", R"({"outputId":"","seconds":20.5})", false},
    {"start_monitor", R"({"outputId":"","delayMs":2001,"volume":1})", false},
    {"start_capture", R"({"deviceId":"","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})", true},
    {"start_recording", R"({"maxSeconds":0.2})", true},
    {"is_recording", "{}", true},
    {"stop_recording", "{}", true},  // after the pause below
    {"stop_recording", "{}", false},
    {"export_recording_wav", R"({"path":"{dir}/take.wav"})", true},
    {"export_recording_flac", R"({"path":"{dir}/take.flac"})", true},
    {"export_recording_flac", R"({"path":"   "})", false},
    {"export_recording_wav", R"({"path":"{dir}/missing/take.wav"})", false},
    {"play_recording", R"({"outputId":""})", true},
    {"stop_playback", "{}", true},
    {"stop_playback", "{}", true},
    {"start_monitor", R"({"outputId":"","delayMs":100,"volume":1.5})", true},
    {"stop_monitor", "{}", true},
    {"stop_monitor", "{}", true},
    {"run_frequency_sweep", R"({"outputId":"","seconds":0.5})", true},
    {"run_round_trip_latency", R"({"outputId":""})", true},
};

TEST(RecorderWireConformance, RealRepliesMatchTheBindings) {
  const BindingsOracle bindings;
  CommandHarness h;
  std::filesystem::create_directories(h.appdata() / "exports");
  json::Writer folder;
  folder.string((h.appdata() / "exports").string());
  std::string dir = folder.take();
  dir = dir.substr(1, dir.size() - 2);  // the path's text inside its quotes

  bool first_stop = true;
  for (const CallCase& c : recorder_calls) {
    std::string args(c.args);
    if (const auto at = args.find("{dir}"); at != std::string::npos) args.replace(at, 5, dir);
    if (c.command == "stop_recording" && c.ok && first_stop) {
      first_stop = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the tap fills
    }
    const Reply r = h.call(c.command, args);
    ASSERT_TRUE(r.answered) << c.command;
    EXPECT_EQ(r.ok(), c.ok) << c.command << " " << args << "\n" << r.text;
    if (r.ok()) {
      EXPECT_EQ(bindings.reply_mismatch(c.command, r.value), std::nullopt) << c.command << " " << args << "\n" << r.text;
    } else if (r.app_error()) {
      EXPECT_EQ(bindings.rejection_mismatch(r.value), std::nullopt) << c.command << " " << args << "\n" << r.text;
    } else {
      ADD_FAILURE() << c.command << " " << args << " was not answered by the command: " << r.text;
    }
  }
}

}  // namespace
}  // namespace morlinex::testing
