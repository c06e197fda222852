// Clip playback: the conversion to the device's rate and channels, the four output
// formats, the playback thread's start-up and end, and the two commands.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "audio/dsp/helpers.h"
#include "audio/engine/test_capture.h"
#include "audio/recorder/playback.h"
#include "audio/recorder/sample_conversion.h"
#include "audio_support.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using audio::recorder::convert_clip;
using platform::SampleFormat;
using platform::StreamConfig;
using platform::sim::SimAudio;
using namespace std::chrono_literals;

// NaN shows which paths pass float samples through unchanged and which turn them into silence.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// Builds an interleaved sine with the same value on every channel, computing the phase in double.
std::vector<float> tone(std::size_t frames, std::uint16_t channels, std::uint32_t rate, float hz, float amplitude) {
  std::vector<float> out;
  for (std::size_t f = 0; f < frames; ++f) {
    const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

// --- the conversion ------------------------------------------------------------------

TEST(ClipConversion, EqualRatesAndChannelsCopyTheClip) {
  const std::vector<float> clip = {0.1f, -0.2f, 0.3f, nan_value, 0.5f, -0.6f};
  const auto out = convert_clip(clip, 48000, 2, 48000, 2);
  ASSERT_EQ(out.size(), clip.size());
  for (std::size_t i = 0; i < clip.size(); ++i) {
    // Bits are compared because NaN never equals itself; the copy must carry NaN through
    // untouched.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(clip[i])) << i;
  }
}

TEST(ClipConversion, ChannelsAreDroppedOrTheLastRepeated) {
  struct Case {
    std::vector<float> clip;
    std::uint16_t clip_channels, device_channels;
    std::vector<float> out;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 2, {1, 2, 7, 8}},
      {{1, 2, 3, 4}, 2, 6, {1, 2, 2, 2, 2, 2, 3, 4, 4, 4, 4, 4}},
      {{1, 2}, 1, 2, {1, 1, 2, 2}},
      {{1, 2, 3}, 2, 1, {1}},  // the trailing partial frame is left out
      {{1}, 2, 2, {}},         // shorter than a frame
      {{}, 1, 2, {}},
      {{1, 2}, 0, 0, {1, 2}},  // no channel counts as one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_clip(c.clip, 1000, c.clip_channels, 1000, c.device_channels), c.out)
        << c.clip_channels << " -> " << c.device_channels;
  }
}

TEST(ClipConversion, RatesAreConvertedByLinearInterpolation) {
  // Doubling the rate reads at positions 0, 0.5, 1, …, 3.5. At 3.5 the last frame has no
  // neighbour, so -1 repeats.
  EXPECT_EQ(convert_clip(std::vector<float>{0, 1, 0, -1}, 1000, 1, 2000, 1),
            (std::vector<float>{0, 0.5f, 1, 0.5f, 0, -0.5f, -1, -1}))
      << "the last frame has no neighbour after it and repeats";
  // A step of 3 reads positions 0 and 3; the output has 6 / 3 = 2 frames.
  EXPECT_EQ(convert_clip(std::vector<float>{0, 1, 2, 3, 4, 5}, 3000, 1, 1000, 1), (std::vector<float>{0, 3}));
  // A device rate of 0 gives no frames at all.
  EXPECT_EQ(convert_clip(std::vector<float>{1, 2, 3}, 1, 1, 0, 1), std::vector<float>{}) << "a device without a rate";
}

TEST(ClipConversion, FortyFourKilohertzMonoBecomesFortyEightKilohertzStereo) {
  std::vector<float> clip(44100);
  for (std::size_t k = 0; k < clip.size(); ++k) clip[k] = static_cast<float>(k) / 44100.0f;
  const auto out = convert_clip(clip, 44100, 1, 48000, 2);
  // One second of source at 44100 becomes one second at 48000, with two channels each.
  ASSERT_EQ(out.size(), 2u * 48000);
  // Mono is widened by copying the one channel to both.
  for (std::size_t f = 0; f < 48000; ++f) ASSERT_EQ(out[2 * f], out[2 * f + 1]) << f;
  // The last output frame lands at 47999 × 0.91875 = 44099.08, past the last source index 44099.
  const double x = 47999 * (44100.0 / 48000.0);  // 44,099.08...
  EXPECT_GT(x, 44099.0);
  EXPECT_EQ(out[2 * 47999], clip.back()) << "both neighbours are the last source frame";
  const double x1 = 1 * (44100.0 / 48000.0);
  // Frame 1 sits at 0.91875 between source frames 0 and 1, interpolated as (b − a) · t + a in
  // float.
  EXPECT_EQ(out[2], (clip[1] - clip[0]) * static_cast<float>(x1) + clip[0]);
}

// --- the output formats ----------------------------------------------------------------

TEST(PlaybackFormats, ConvertEachValueAsTheDeviceTakesIt) {
  using audio::recorder::float_to_i16;
  using audio::recorder::float_to_i32;
  using audio::recorder::float_to_u16;
  struct Case {
    float v;
    std::int16_t i16;
    std::int32_t i32;
    std::uint16_t u16;
  };
  // Each row matches scaling by 2^15 (i16) or 2^31 (i32), truncating toward zero and clamping to
  // the type's range. In every row here u16 equals the i16 value plus 32768.
  const Case cases[] = {
      {0.0f, 0, 0, 32768},
      {1.0f, 32767, 2147483647, 65535},
      {-1.0f, -32768, -2147483647 - 1, 0},
      {0.5f, 16384, 1073741824, 49152},
      {-0.5f, -16384, -1073741824, 16384},
      {1.5e-5f, 0, 32212, 32768},  // truncated toward zero
      {-1.5e-5f, 0, -32212, 32768},
      {2.0f, 32767, 2147483647, 65535},
      {-2.0f, -32768, -2147483647 - 1, 0},
      {std::nextafter(1.0f, 0.0f), 32767, 2147483520, 65535},
      {nan_value, 0, 0, 32768},
      {std::numeric_limits<float>::infinity(), 32767, 2147483647, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(float_to_i16(c.v), c.i16) << c.v;
    EXPECT_EQ(float_to_i32(c.v), c.i32) << c.v;
    EXPECT_EQ(float_to_u16(c.v), c.u16) << c.v;
  }
}

template <SampleFormat F>
std::vector<platform::SampleType<F>> fill_blocks(const audio::recorder::PlaybackCursor& cursor, std::size_t blocks,
                                                 std::size_t samples) {
  // Each block is filled by its own call, as consecutive device callbacks would be, all sharing
  // one cursor.
  std::vector<platform::SampleType<F>> out(blocks * samples);
  for (std::size_t b = 0; b < blocks; ++b) {
    const platform::OutputBlock block{F, reinterpret_cast<std::byte*>(out.data() + b * samples), samples};
    audio::recorder::fill_playback_block(block, cursor);
  }
  return out;
}

TEST(PlaybackFormats, BlocksCarryTheClipThenSilenceAndMarkTheEnd) {
  const auto make_cursor = [] {
    // The cursor is taken by const reference yet advances: its position and finished flag are
    // reached through pointers. Each run therefore needs a fresh cursor.
    audio::recorder::PlaybackCursor cursor;
    cursor.samples = std::make_shared<const std::vector<float>>(std::vector<float>{0.5f, -0.5f, nan_value, 1.0f});
    return cursor;
  };
  auto cursor = make_cursor();
  // NaN becomes 0 and 1.0 saturates to 32767.
  EXPECT_EQ(fill_blocks<SampleFormat::I16>(cursor, 1, 4), (std::vector<std::int16_t>{16384, -16384, 0, 32767}));
  EXPECT_FALSE(cursor.finished->load()) << "the last sample was handed out, not passed";
  // Past the clip, blocks are filled with silence.
  EXPECT_EQ(fill_blocks<SampleFormat::I16>(cursor, 1, 2), (std::vector<std::int16_t>{0, 0}));
  EXPECT_TRUE(cursor.finished->load());
  EXPECT_EQ(cursor.cursor->load(), 6u) << "the cursor counts on past the end";

  cursor = make_cursor();
  // Three blocks of two: the clip in u16, then two 32768 silence values.
  EXPECT_EQ(fill_blocks<SampleFormat::U16>(cursor, 3, 2),
            (std::vector<std::uint16_t>{49152, 16384, 32768, 65535, 32768, 32768}));
  cursor = make_cursor();
  EXPECT_EQ(fill_blocks<SampleFormat::I32>(cursor, 1, 5),
            (std::vector<std::int32_t>{1073741824, -1073741824, 0, 2147483647, 0}));
  cursor = make_cursor();
  const auto f32 = fill_blocks<SampleFormat::F32>(cursor, 1, 5);
  EXPECT_EQ(f32[0], 0.5f);
  EXPECT_TRUE(std::isnan(f32[2])) << "a float device receives the NaN";
  // Slot 4, past the clip, is silence.
  EXPECT_EQ(f32[4], 0.0f);
}

// --- the playback thread on simulated devices ------------------------------------------

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own simulated machine, with a 48 kHz stereo float output as the default.
    audio.add_device(sim_output("spk", StreamConfig{48000, 2, SampleFormat::F32}, "Speakers"));
    audio.set_default_output("spk");
  }

  // Starts from a working 48 kHz stereo float output and applies the test's one change.
  platform::sim::SimDeviceSetup output_with(std::string id, auto&& change) {
    auto setup = sim_output(std::move(id), StreamConfig{48000, 2, SampleFormat::F32});
    change(setup);
    return setup;
  }

  SimAudio audio;
};

TEST_F(Playback, StartupFailuresAreReportedWithTheLayersText) {
  using Setup = platform::sim::SimDeviceSetup;
  struct Case {
    const char* name;
    std::function<void(Setup&)> change;
    ErrorCode code;
    std::string message;
  };
  // Each message names the step that failed, followed by the device layer's text.
  const Case cases[] = {
      {"u8", [](Setup& s) { s.config.format = SampleFormat::U8; }, ErrorCode::Unsupported, "output format u8 unsupported"},
      {"f64", [](Setup& s) { s.config.format = SampleFormat::F64; }, ErrorCode::Unsupported,
       "output format f64 unsupported"},
      {"no-format", [](Setup& s) { s.fail_default_config = "The device has no format. (0x88890008)"; },
       ErrorCode::Device, "no default output format: The device has no format. (0x88890008)"},
      {"no-build", [](Setup& s) { s.fail_build = "The endpoint is in use. (0x8889000A)"; }, ErrorCode::Device,
       "open playback stream: The endpoint is in use. (0x8889000A)"},
      {"no-start", [](Setup& s) { s.fail_start = "The stream cannot start. (0x88890002)"; }, ErrorCode::Device,
       "start playback: The stream cannot start. (0x88890002)"},
  };
  for (const Case& c : cases) {
    audio.add_device(output_with(c.name, c.change));
    // Starting on a broken device must fail without opening a stream.
    const auto worker = audio::recorder::start_playback(audio, c.name, std::vector<float>(480, 0.1f), 1, 48000);
    ASSERT_FALSE(worker) << c.name;
    EXPECT_EQ(worker.error(), (AppError{c.code, c.message})) << c.name;
    EXPECT_EQ(audio.stream_counts().open_outputs, 0) << c.name << ": nothing is left open";
  }
}

TEST_F(Playback, AMachineWithoutOutputsHasNoDeviceToPlayOn) {
  SimAudio empty;
  // With no outputs at all, the empty id cannot fall back to a default.
  const auto worker = audio::recorder::start_playback(empty, "", {0.5f}, 1, 48000);
  ASSERT_FALSE(worker);
  EXPECT_EQ(worker.error(), (AppError{ErrorCode::Device, "no output device is available"}));
}

TEST_F(Playback, AStreamThatDoesNotStartInFiveSecondsIsGivenUp) {
  audio.add_device(output_with("slow", [](auto& s) { s.start_delay_secs = 6.0; }));
  const auto before = std::chrono::steady_clock::now();
  const auto worker = audio::recorder::start_playback(audio, "slow", std::vector<float>(480, 0.1f), 1, 48000);
  ASSERT_FALSE(worker);
  EXPECT_EQ(worker.error(), (AppError{ErrorCode::Device, "playback failed to start"}));
  // Start-up waits at least five seconds before giving up on the slow stream.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(audio.stream_counts().open_outputs, 0) << "the late stream was dropped when its thread was joined";
}

TEST_F(Playback, OutputIsChosenByExactIdElseTheDefault) {
  audio.add_device(output_with("other", [](auto&) {}));
  audio.add_device(output_with("unreadable", [](auto& s) { s.id_unreadable = true; }));
  const auto id_of = [&](std::string_view wanted) {
    auto device = audio::recorder::find_output_device(audio, wanted);
    return device ? (*device)->id().value_or("?") : device.error().message;
  };
  EXPECT_EQ(id_of("other"), "other");
  // Ids match exactly, so a different case falls back to the default.
  EXPECT_EQ(id_of("OTHER"), "spk");
  EXPECT_EQ(id_of(""), "spk");
  EXPECT_EQ(id_of("unreadable"), "spk") << "a device whose id cannot be read matches nothing";
  audio.fail_listing("The enumerator failed. (0x80004005)");
  // A failed device listing is not an error; the default output is used.
  EXPECT_EQ(id_of("other"), "spk") << "a listing that fails falls back to the default";
  audio.set_default_output(std::nullopt);
  // The error comes only when no default is left to fall back on.
  EXPECT_EQ(id_of("other"), "no output device is available");
}

TEST_F(Playback, AShortOrEmptyClipEndsByItself) {
  // The clips are empty, one sample (shorter than a stereo frame) and 480 stereo frames of 10 ms.
  for (std::vector<float> clip : {std::vector<float>{}, std::vector<float>{0.5f}, std::vector<float>(960, 0.25f)}) {
    auto worker = audio::recorder::start_playback(audio, "spk", clip, 2, 48000);
    ASSERT_TRUE(worker) << worker.error().message;
    // No stop is called; the worker's thread closes the stream itself once the clip has played
    // out.
    EXPECT_TRUE(eventually([&] { return audio.stream_counts().open_outputs == 0; }, 5s))
        << clip.size() << " samples: the thread drops its stream once the clip is out";
  }
}

TEST_F(Playback, StoppingTheWorkerStopsALongClip) {
  // A 60 s clip cannot end by itself during the test.
  auto worker = audio::recorder::start_playback(audio, "spk", std::vector<float>(48000 * 60, 0.1f), 1, 48000);
  ASSERT_TRUE(worker);
  EXPECT_EQ(audio.stream_counts().open_outputs, 1);
  worker->stop();
  // stop returns only after the thread has closed its stream.
  EXPECT_EQ(audio.stream_counts().open_outputs, 0) << "stopped and joined";
  worker->stop();  // a second stop does nothing more
}

// Whatever the device's format, the loopback hears the clip's tone at its level.
TEST_F(Playback, EveryHandledFormatPlaysTheClip) {
  // A harness of its own supplies the capture engine that listens to the loopback.
  CommandHarness h;
  auto& sim = h.machine().audio();
  sim.add_device(sim_input("listener", StreamConfig{48000, 1, SampleFormat::F32}, {}, "Listener"));
  for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::U16}) {
    const std::string id = "out-" + std::string(platform::sample_format_name(format));
    // The outputs run at 44.1 kHz stereo, so the 48 kHz mono clip is converted before each
    // format's writer sees it.
    sim.add_device(sim_output(id, StreamConfig{44100, 2, format}));
    sim.add_loopback({id, "listener", 0.005, 1.0f, std::nullopt});
  }
  ASSERT_TRUE(h.call("start_capture",
                     R"({"deviceId":"listener","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})")
                  .ok());
  for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::U16}) {
    const std::string id = "out-" + std::string(platform::sample_format_name(format));
    SCOPED_TRACE(id);
    // 96000 samples make a 2 s 1000 Hz tone at 48 kHz, longer than the 0.5 s captured.
    auto worker = audio::recorder::start_playback(sim, id, tone(96000, 1, 48000, 1000.0f, 0.5f), 1, 48000);
    ASSERT_TRUE(worker) << worker.error().message;
    auto captured = audio::capture_for_test(h.state().engine, 0.5f);
    worker->stop();
    ASSERT_TRUE(captured) << captured.error().message;
    // The last 12000 samples, 0.25 s at 48 kHz, skip the onset and any loopback latency.
    const std::vector<float> tail(captured->samples.end() - 12000, captured->samples.end());
    // 20·log10(0.5 / √2) ≈ -9.03 dBFS.
    EXPECT_NEAR(audio::dsp::rms_dbfs(tail), -9.03f, 0.3f) << "a sine of amplitude 0.5";
    const auto power = audio::dsp::averaged_power_spectrum(tail, 4096);
    const auto peak = std::max_element(power.begin(), power.end()) - power.begin();
    // Bins are 48000 / 4096 ≈ 11.7 Hz wide, so 12 Hz allows about one bin around 1000 Hz.
    EXPECT_NEAR(static_cast<double>(peak) * 48000 / 4096, 1000.0, 12.0);
  }
}

// --- the commands ------------------------------------------------------------------

class PlaybackCommands : public ::testing::Test {
 protected:
  void store_recording(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels) {
    // Sets the recording in the shared state under its lock, so play_recording has a clip to play.
    std::scoped_lock lock(h.state().recording.lock);
    h.state().recording.recording = audio::recorder::Recording{std::move(samples), rate, channels};
  }
  platform::sim::SimStreamCounts counts() { return h.machine().audio().stream_counts(); }

  CommandHarness h;
};

TEST_F(PlaybackCommands, NothingRecordedNothingPlayed) {
  const Reply r = h.call("play_recording", R"({"outputId":""})");
  EXPECT_EQ(r.error_code(), "INVALID_INPUT");
  EXPECT_EQ(r.error_message(), "record something before playing");
  // Stopping with nothing playing still succeeds.
  EXPECT_EQ(h.call("stop_playback").text, "null");
  EXPECT_EQ(counts().outputs_built, 0);
}

TEST_F(PlaybackCommands, ANewPlaybackReplacesTheOldOne) {
  store_recording(std::vector<float>(48000 * 30, 0.1f), 48000, 1);
  ASSERT_EQ(h.call("play_recording", R"({"outputId":""})").text, "null");
  // An id that matches nothing falls back to the default output, so this call also succeeds.
  ASSERT_EQ(h.call("play_recording", R"({"outputId":"no such output"})").text, "null");
  EXPECT_EQ(counts().outputs_built, 2);
  // The second call returns only after the first playback's stream is closed.
  EXPECT_EQ(counts().open_outputs, 1) << "the first thread was joined before the second call returned";
  EXPECT_EQ(h.call("stop_playback").text, "null");
  EXPECT_EQ(counts().open_outputs, 0);
  EXPECT_EQ(h.call("stop_playback").text, "null");
}

TEST_F(PlaybackCommands, AFailedStartLeavesThePlaybackInProgress) {
  auto& sim = h.machine().audio();
  // U8 is not an output format playback handles, so starting on this device fails.
  auto broken = sim_output("broken", StreamConfig{48000, 2, SampleFormat::U8});
  sim.add_device(broken);
  store_recording(std::vector<float>(48000 * 30, 0.1f), 48000, 1);
  ASSERT_TRUE(h.call("play_recording", R"({"outputId":""})").ok());
  const Reply r = h.call("play_recording", R"({"outputId":"broken"})");
  EXPECT_EQ(r.error_code(), "UNSUPPORTED");
  // The failure comes from opening the new device, after the request itself has been accepted.
  EXPECT_EQ(r.error_message(), "output format u8 unsupported");
  EXPECT_EQ(counts().open_outputs, 1) << "the first playback goes on";
  std::scoped_lock lock(h.state().player.lock);
  EXPECT_TRUE(h.state().player.worker.has_value());
}

TEST_F(PlaybackCommands, APlayedOutClipLeavesItsWorkerUntilStopped) {
  // 4800 stereo samples are 2400 frames, 50 ms at 48 kHz, so the clip ends quickly.
  store_recording(std::vector<float>(4800, 0.1f), 48000, 2);
  ASSERT_TRUE(h.call("play_recording", R"({"outputId":""})").ok());
  EXPECT_TRUE(eventually([&] { return counts().open_outputs == 0; }, 5s));
  {
    std::scoped_lock lock(h.state().player.lock);
    // A clip that ends closes its stream, but the worker stays in the state.
    EXPECT_TRUE(h.state().player.worker.has_value());
  }
  // stop_playback clears the finished worker.
  EXPECT_EQ(h.call("stop_playback").text, "null");
  std::scoped_lock lock(h.state().player.lock);
  EXPECT_FALSE(h.state().player.worker.has_value());
}

}  // namespace
}  // namespace morlinex::testing
