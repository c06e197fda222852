/*
 * Drives the capture commands through CommandHarness against simulated input devices, and checks
 * the frames streamed to numbered channels, the status replies and the error replies. Before each
 * test the fixture adds a 48 kHz mono device playing a full-scale 1 kHz sine and a silent stereo
 * 16-bit device. start_args builds the start_capture JSON and names the frame channel as
 * __CHANNEL__:n. frames waits on that channel and parses what has arrived. The EngineTick tests at
 * the end call the engine's arithmetic helpers directly, with no device and no thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/engine/engine.h"
#include "audio_support.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;
using namespace std::chrono_literals;

// Defaults to channel 1 and an fftSize of 4096. The channel is given as the string __CHANNEL__:n,
// and the tests then read it back through h.channel(n).
std::string start_args(std::string_view device_id, std::uint32_t fft_size = 4096, std::uint32_t channel = 1,
                       std::string_view mode = "shared") {
  json::Writer w;
  w.begin_object();
  w.key("deviceId");
  w.string(device_id);
  w.key("mode");
  w.string(mode);
  w.key("fftSize");
  w.u64(fft_size);
  w.key("channel");
  w.string("__CHANNEL__:" + std::to_string(channel));
  w.end_object();
  return w.take();
}

std::vector<json::Value> parse_all(const std::vector<std::string>& messages) {
  std::vector<json::Value> out;
  for (const auto& m : messages) out.push_back(parse_or_fail(m));
  return out;
}

double number(const json::Value& v) { return v.as_number().f; }

class CaptureEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& audio = h.machine().audio();
    audio.add_device(sim_input("tone", StreamConfig{48000, 1, SampleFormat::F32}, sine_signal(1000, 1.0f),
                               "Tone Microphone"));
    audio.add_device(sim_input("quiet", StreamConfig{48000, 2, SampleFormat::I16}, {}, "Quiet Microphone"));
  }

  Reply start(std::string_view device_id, std::uint32_t fft_size = 4096, std::uint32_t channel = 1) {
    return h.call("start_capture", start_args(device_id, fft_size, channel));
  }

  /// Frames of a channel, waiting until `count` have arrived.
  std::vector<json::Value> frames(std::uint32_t channel, std::size_t count) {
    // wait_for returns once count messages have come or ten seconds have passed, so callers still
    // check the size. The result holds every message since the capture started, not only the new
    // ones.
    return parse_all(h.channel(channel)->wait_for(count, 10s));
  }

  CommandHarness h;
};

TEST_F(CaptureEngine, StreamsNumberedFramesOfTheOpenedDevice) {
  const Reply r = start("tone");
  ASSERT_TRUE(r.ok()) << r.text;
  // The reply is compared as exact text, so the order of members and the number formatting both
  // matter; capture_status answers with the same text.
  EXPECT_EQ(r.text,
            R"({"deviceId":"tone","deviceName":"Tone Microphone","sampleRate":48000,"channels":1,"bitDepth":32,"mode":"shared"})");
  EXPECT_EQ(h.call("capture_status").text, r.text);

  const auto got = frames(1, 12);
  ASSERT_GE(got.size(), 12u);
  for (std::size_t k = 0; k < got.size(); ++k) {
    const json::Value& f = got[k];
    // seq counts up from 0 with no gap.
    EXPECT_EQ(number(*f.find("seq")), static_cast<double>(k));
    std::vector<std::string> keys;
    for (const auto& m : f.members()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"seq", "sampleRate", "channels", "peakDb", "rmsDb", "clipped", "dcOffset",
                                              "dominantHz", "waveform", "spectrum"}));
    // Both arrays hold 512 entries, even though fftSize is 4,096.
    EXPECT_EQ(f.find("waveform")->items().size(), 512u);
    EXPECT_EQ(f.find("spectrum")->items().size(), 512u);
  }
  // Levels are live from the first frame; the frequency once 4,096 samples arrived.
  const json::Value& last = got.back();
  // A sine of amplitude 1 peaks at 0 dB and has an RMS of 1/√2, about −3.01 dB. The 11.7 Hz
  // tolerance is about one FFT bin: 48000 / 4096 ≈ 11.72.
  EXPECT_NEAR(number(last.find("peakDb")->items()[0]), 0.0, 0.01);
  EXPECT_NEAR(number(last.find("rmsDb")->items()[0]), -3.01, 0.05);
  EXPECT_NEAR(number(*last.find("dominantHz")), 1000.0, 11.7);
  EXPECT_GT(number(last.find("clipped")->items()[0]), 0.0) << "a full-scale sine reaches 0.999";
  ASSERT_TRUE(h.call("stop_capture").ok());
  EXPECT_EQ(h.call("capture_status").text, "null");
}

TEST_F(CaptureEngine, RefusalsBeforeTheStopLeaveTheRunningCaptureStreaming) {
  ASSERT_TRUE(start("tone").ok());
  // fftSize 1024 is refused while the arguments are checked, before the running capture is
  // stopped, so channel 1 keeps getting frames.
  const Reply refused = start("tone", 1024, 2);
  EXPECT_EQ(refused.error_code(), "INVALID_INPUT");
  EXPECT_EQ(refused.error_message(), "fftSize must be one of [2048, 4096, 8192]");
  const std::size_t seen = h.channel(1)->messages().size();
  // Waiting for seen + 5 and requiring more than seen + 4 shows that at least five frames arrived
  // after the refusal.
  EXPECT_GT(frames(1, seen + 5).size(), seen + 4) << "still streaming";
  EXPECT_EQ(number(*parse_or_fail(h.call("capture_status").text).find("sampleRate")), 48000.0);
}

TEST_F(CaptureEngine, RefusalsAfterTheStopLeaveNoCapture) {
  struct Case {
    std::string args;
    std::string code;
    std::string message;
  };
  // These two refusals come after the running capture has been stopped, so each one leaves no
  // capture and no open input stream. The loop starts a capture again before each case.
  const Case cases[] = {
      {start_args(std::string(1025, 'x'), 4096, 2), "INVALID_INPUT", "device id is implausibly long"},
      {start_args("tone", 4096, 2, "exclusive"), "UNSUPPORTED",
       "Exclusive-mode capture is not available in this build. Use Shared mode; the probed exclusive formats are "
       "shown for reference."},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(start("tone").ok());
    const Reply r = h.call("start_capture", c.args);
    EXPECT_EQ(r.error_code(), c.code);
    EXPECT_EQ(r.error_message(), c.message);
    EXPECT_EQ(h.call("capture_status").text, "null");
    EXPECT_EQ(h.machine().audio().stream_counts().open_inputs, 0);
  }
  // 1,024 bytes is the longest id accepted, one less than the refused 1,025. No device has this
  // id, so the default input opens, while the reply keeps the requested id.
  const Reply longest = start(std::string(1024, 'x'));
  ASSERT_TRUE(longest.ok()) << "1,024 bytes pass, and name no device: the default opens";
  EXPECT_EQ(longest.value.find("deviceId")->as_string(), std::string(1024, 'x'));
  EXPECT_EQ(longest.value.find("deviceName")->as_string(), "Microphone (Morlinex USB Audio)");
}

TEST_F(CaptureEngine, ANewCaptureStopsTheOldOneFirst) {
  ASSERT_TRUE(start("tone", 4096, 1).ok());
  frames(1, 2);
  // Starting on channel 2 while channel 1 streams must stop the first capture before the second
  // one opens.
  ASSERT_TRUE(start("quiet", 2048, 2).ok());
  const std::size_t first_total = h.channel(1)->messages().size();
  const auto second = frames(2, 5);
  EXPECT_EQ(number(*second.front().find("seq")), 0.0) << "seq starts anew";
  EXPECT_EQ(number(*second.front().find("channels")), 2.0);
  EXPECT_EQ(h.channel(1)->messages().size(), first_total) << "the first channel gets nothing more";
  // most_open_inputs of 1 shows that the two streams were never open at the same time.
  EXPECT_EQ(h.machine().audio().stream_counts().most_open_inputs, 1);
}

TEST_F(CaptureEngine, OpeningFailuresAreReportedAndNothingIsInstalled) {
  auto denied = sim_input("denied", StreamConfig{48000, 1, SampleFormat::F32});
  denied.fail_build = "Access is denied. (0x80070005)";
  h.machine().audio().add_device(std::move(denied));
  h.machine().audio().add_device(sim_input("f64", StreamConfig{48000, 1, SampleFormat::F64}));
  // With no default input, an empty id has nothing to fall back on, which gives the DEVICE case
  // below.
  h.machine().audio().set_default_input(std::nullopt);

  struct Case {
    const char* id;
    const char* code;
    std::string message;
  };
  const Case cases[] = {
      {"denied", "PERMISSION_DENIED",
       "Microphone access is off in Windows Privacy settings. Turn on \"Let apps access your microphone\" (and "
       "desktop-app access), then try again."},
      {"f64", "UNSUPPORTED", "capture sample format f64 is not supported"},
      {"", "DEVICE", "no capture device is available"},
  };
  for (const Case& c : cases) {
    const Reply r = start(c.id);
    EXPECT_EQ(r.error_code(), c.code) << c.id;
    EXPECT_EQ(r.error_message(), c.message) << c.id;
    EXPECT_EQ(h.call("capture_status").text, "null");
  }
}

TEST_F(CaptureEngine, ADeviceThatDoesNotStartInFiveSecondsIsGivenUp) {
  auto hanging = sim_input("hanging", StreamConfig{48000, 1, SampleFormat::F32});
  // The six-second start delay outlasts the wait of start_capture, so the reply takes at least 5 s
  // and is a DEVICE error.
  hanging.start_delay_secs = 6.0;
  h.machine().audio().add_device(std::move(hanging));
  // A capture is running first, to show that the failed start still leaves no capture installed.
  ASSERT_TRUE(start("tone").ok());
  const auto started = std::chrono::steady_clock::now();
  const Reply r = start("hanging", 4096, 2);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(r.error_code(), "DEVICE");
  EXPECT_EQ(r.error_message(), "capture failed to start in time");
  EXPECT_EQ(h.call("capture_status").text, "null");
  // The join waited for the late opening; the thread found the stop flag and let go.
  EXPECT_EQ(h.machine().audio().stream_counts().open_inputs, 0);
  EXPECT_TRUE(h.channel(2)->messages().empty()) << "no frame from a capture that was given up";
}

TEST_F(CaptureEngine, AnUnpluggedDeviceHaltsTheCaptureWithItsErrorOnce) {
  ASSERT_TRUE(start("tone").ok());
  frames(1, 3);
  h.machine().audio().unplug("tone", "The device was unplugged. (0x88890004)");
  Reply error;
  // take_capture_error is polled because the error reaches the engine asynchronously; it gives the
  // text once and then answers null.
  ASSERT_TRUE(eventually([&] {
    error = h.call("take_capture_error");
    return error.text != "null";
  }));
  EXPECT_EQ(error.value.as_string(), "The device was unplugged. (0x88890004)");
  EXPECT_EQ(h.call("take_capture_error").text, "null");
  const std::size_t total = h.channel(1)->messages().size();
  EXPECT_EQ(h.channel(1)->wait_for(total + 1, 100ms).size(), total) << "no frames after the error";
  // After the error the capture stays installed but sends nothing more; reset_clip_counter and
  // stop_capture still answer null.
  EXPECT_NE(h.call("capture_status").text, "null") << "halted, still installed";
  EXPECT_EQ(h.call("reset_clip_counter").text, "null");
  EXPECT_EQ(h.call("stop_capture").text, "null");
  EXPECT_EQ(h.call("capture_status").text, "null");
}

TEST_F(CaptureEngine, AClosedFrameChannelEndsTheEngineSilently) {
  ASSERT_TRUE(start("tone").ok());
  frames(1, 2);
  // Closing the channel makes the engine's thread end and release the device without storing an
  // error, while the capture stays installed.
  h.channel(1)->close();
  EXPECT_TRUE(eventually([&] { return h.machine().audio().stream_counts().open_inputs == 0; }))
      << "the engine ended and released the device";
  EXPECT_EQ(h.call("take_capture_error").text, "null");
  EXPECT_NE(h.call("capture_status").text, "null");
}

TEST_F(CaptureEngine, ClipCountersResetOnTheNextTick) {
  ASSERT_TRUE(start("tone").ok());
  // A 1 kHz full-scale sine at 48 kHz clips 2 samples a period: about 33 a tick.
  const auto before = frames(1, 40);
  const double clipped_before = number(before.back().find("clipped")->items()[0]);
  // Forty frames at about 33 clips each comes to roughly 1,320, well above 600.
  ASSERT_GT(clipped_before, 600.0);
  ASSERT_EQ(h.call("reset_clip_counter").text, "null");
  const std::size_t reset_at = h.channel(1)->messages().size();
  // frames returns every message from the start, so the loop scans only those after reset_at.
  const auto after = frames(1, reset_at + 3);
  double smallest = clipped_before;
  for (std::size_t k = reset_at; k < after.size(); ++k) {
    smallest = std::min(smallest, number(after[k].find("clipped")->items()[0]));
  }
  // Counts build up until they are reset, so a minimum below half over the new frames shows that
  // the counter started again.
  EXPECT_LT(smallest, clipped_before / 2) << "counting started again from zero";
}

TEST_F(CaptureEngine, IdleCommandsAnswerNull) {
  // With no capture running, each of these answers null and not an error.
  for (const char* command : {"stop_capture", "capture_status", "reset_clip_counter", "take_capture_error"}) {
    EXPECT_EQ(h.call(command).text, "null") << command;
  }
  // Without app state, capture_status is a shell error rather than an app error.
  EXPECT_TRUE(h.call_without_state("capture_status").shell_error());
  // A non-integer fftSize or a capitalised "Shared" fails argument parsing, while a mode given as
  // an object keyed shared is accepted.
  EXPECT_TRUE(h.call("start_capture", R"({"deviceId":"","mode":"shared","fftSize":4096.0,"channel":"__CHANNEL__:1"})")
                  .shell_error());
  EXPECT_TRUE(h.call("start_capture", R"({"deviceId":"","mode":"Shared","fftSize":4096,"channel":"__CHANNEL__:1"})")
                  .shell_error());
  EXPECT_TRUE(h.call("start_capture", R"({"deviceId":"","mode":{"shared":null},"fftSize":4096,"channel":"__CHANNEL__:1"})")
                  .ok());
}

TEST(DefaultMachineAudio, ListedActiveEndpointsOpenAsThemselves) {
  // The endpoint listing and the device layer are two simulated parts; an id that the
  // front end picks from list_audio_devices must open that very device.
  CommandHarness h;
  const Reply listed = h.call("list_audio_devices");
  ASSERT_TRUE(listed.ok()) << listed.text;
  const json::Value* capture = listed.value.find("capture");
  ASSERT_TRUE(capture && capture->is_array());
  int opened = 0;
  for (const json::Value& endpoint : capture->items()) {
    // Only Active endpoints must open; endpoints in any other state are skipped.
    if (endpoint.find("state")->as_string() != "Active") continue;
    const std::string id = endpoint.find("id")->as_string();
    const Reply r = h.call("start_capture", start_args(id, 4096, 1));
    ASSERT_TRUE(r.ok()) << id << ": " << r.text;
    EXPECT_EQ(r.value.find("deviceName")->as_string(), endpoint.find("name")->as_string());
    // The opened stream's rate and channel count must match the endpoint's mix format.
    EXPECT_EQ(r.value.find("sampleRate")->as_number().f, endpoint.find("mixFormat")->find("sampleRate")->as_number().f);
    EXPECT_EQ(r.value.find("channels")->as_number().f, endpoint.find("mixFormat")->find("channels")->as_number().f);
    ++opened;
  }
  EXPECT_GE(opened, 1);
  auto outputs = h.machine().audio().output_devices();
  ASSERT_TRUE(outputs);
  std::vector<std::string> layer_outputs;
  // Every active render endpoint id must also appear among the device layer's output ids.
  for (auto& device : *outputs) layer_outputs.push_back(*device->id());
  for (const json::Value& endpoint : listed.value.find("render")->items()) {
    if (endpoint.find("state")->as_string() != "Active") continue;
    EXPECT_NE(std::find(layer_outputs.begin(), layer_outputs.end(), endpoint.find("id")->as_string()),
              layer_outputs.end())
        << endpoint.find("name")->as_string();
  }
}

// --- the tick's arithmetic ---------------------------------------------------------

TEST(EngineTick, ReadsWhatTheElapsedTimeCoversUpToEightTicks) {
  // The values equal eight times rate / 60 rounded down, with at least 1 per sixtieth: 48000 / 60
  // = 800 gives 6400, 8000 / 60 ≈ 133.3 gives 1064, and 59 / 60 rounds down to 0, is raised to 1
  // and gives 8.
  EXPECT_EQ(audio::read_cap_frames(48000), 6400u);
  EXPECT_EQ(audio::read_cap_frames(8000), 1064u);
  EXPECT_EQ(audio::read_cap_frames(59), 8u);
  struct Case {
    double elapsed;
    std::uint32_t rate;
    std::size_t frames;
  };
  // The expected frames are elapsed × rate truncated, kept between 1 and the cap. For example
  // 0.016666 × 48000 = 799.97 gives 799, zero, negative or huge times clamp to 1 or 6400, 0.5 ×
  // 8000 = 4000 is cut to 1064, and 0.01 × 59 = 0.59 is raised to 1.
  const Case cases[] = {
      {0.016666, 48000, 799}, {1.0, 48000, 6400}, {0.0, 48000, 1}, {-1.0, 48000, 1},
      {1e300, 48000, 6400},   {0.5, 8000, 1064},  {0.01, 59, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(audio::frames_due(c.elapsed, c.rate, audio::read_cap_frames(c.rate)), c.frames) << c.elapsed;
  }
}

TEST(EngineTick, ClipCountersSaturate) {
  std::vector<std::uint32_t> counters = {std::numeric_limits<std::uint32_t>::max() - 1, 5};
  // max − 1 plus 10 stops at max and does not wrap; 5 + 3 = 8.
  audio::add_clip_counts(counters, std::vector<std::uint32_t>{10, 3}, 2);
  EXPECT_EQ(counters, (std::vector<std::uint32_t>{std::numeric_limits<std::uint32_t>::max(), 8}));
}

TEST(EngineTick, StateUpdateFeedsRecordingAndTestFromTheSameBlock) {
  audio::EngineState state;
  state.clip_counts = {7, 7};
  // reset_clips makes the next update drop the old counts {7, 7} before it adds this tick's
  // counts.
  state.reset_clips = true;
  state.recording.emplace();
  state.recording_limit = 5;
  auto [sender, receiver] = audio::make_one_shot<audio::TestCapture>();
  state.pending = audio::TestCaptureRequest{std::move(sender), {}, 4};

  const std::vector<float> block = {1, 2, 3};  // a trailing partial frame included
  auto update = audio::update_engine_state(state, block, std::vector<std::uint32_t>{1, 0}, 2);
  EXPECT_EQ(update.clip_counts, (std::vector<std::uint32_t>{1, 0})) << "reset first, then this tick";
  EXPECT_FALSE(state.reset_clips);
  EXPECT_EQ(*state.recording, block);
  // After one block the recording holds 3 of its 5 allowed samples, and the pending 4-sample test
  // is not yet filled.
  EXPECT_FALSE(update.filled);

  update = audio::update_engine_state(state, block, std::vector<std::uint32_t>{0, 0}, 2);
  // The second block adds only 2 samples, reaching the limit of 5. The test request takes its 4
  // samples across both blocks and is then cleared.
  EXPECT_EQ(*state.recording, (std::vector<float>{1, 2, 3, 1, 2})) << "stops at the limit, stays present";
  ASSERT_TRUE(update.filled);
  EXPECT_EQ(update.filled->samples, (std::vector<float>{1, 2, 3, 1}));
  EXPECT_FALSE(state.pending);

  // A counter vector whose length differs from the channel count is replaced by this tick's
  // counts.
  state.clip_counts = {1, 2, 3};  // the channel count changed: start over
  update = audio::update_engine_state(state, {}, std::vector<std::uint32_t>{4, 4}, 2);
  EXPECT_EQ(update.clip_counts, (std::vector<std::uint32_t>{4, 4}));
}

}  // namespace
}  // namespace morlinex::testing
