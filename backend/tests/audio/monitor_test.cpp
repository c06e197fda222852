// Input monitoring: the buffer between the two streams (prefill, fractional read
// position, removal rule, volume), the formats on both sides, the monitor thread's
// start-up and the two commands.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/dsp/helpers.h"
#include "audio/engine/test_capture.h"
#include "audio/recorder/monitor.h"
#include "audio_support.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using audio::recorder::MonitorBuffer;
using platform::SampleFormat;
using platform::StreamConfig;
using platform::sim::SimAudio;
using namespace std::chrono_literals;

// Hands the buffer a zero-filled span of `frames` output frames, as an output callback would, and
// returns what it wrote.
std::vector<float> pull(MonitorBuffer& buffer, std::size_t frames) {
  std::vector<float> out(frames);
  buffer.pull_output(out);
  return out;
}

TEST(MonitorBuffer, PrefillSetsTheDelayAndTheLimit) {
  struct Case {
    std::uint32_t delay_ms, rate;
    std::size_t queued;
    std::uint64_t max_len;
  };
  // The prefill P is delay_ms × rate / 1000, truncated, and P + 1 zeros are queued. The limit is P
  // plus one second of input. For example, 1 ms at 44100 gives P = 44 (44.1 truncated), so 45
  // zeros are queued and the limit is 44 + 44100 = 44144.
  const Case cases[] = {
      {250, 48000, 12001, 60000}, {0, 48000, 1, 48000}, {2000, 48000, 96001, 144000}, {1, 44100, 45, 44144},
  };
  for (const Case& c : cases) {
    // The second argument is the input rate and the third the output rate; only the input rate
    // enters the prefill and the limit.
    const MonitorBuffer buffer(c.delay_ms, c.rate, 48000, 1.0f);
    EXPECT_EQ(buffer.queued(), c.queued) << c.delay_ms;
    EXPECT_EQ(buffer.max_len(), c.max_len) << c.delay_ms;
    // Reading always starts on the first prefill zero.
    EXPECT_EQ(buffer.read_pos(), 0.0);
  }
}

TEST(MonitorBuffer, ReadsTheDelayOfSilenceBeforeTheFirstSample) {
  MonitorBuffer buffer(1, 4000, 4000, 1.0f);  // P = 4: five zeros
  buffer.push_input(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}, 1);
  // A frame interpolates between the sample at the read position and the one after it. So output
  // stops at 0.3 once 0.4 is the only sample left; the five zeros and three samples fill all eight
  // frames exactly.
  EXPECT_EQ(pull(buffer, 8), (std::vector<float>{0, 0, 0, 0, 0, 0.1f, 0.2f, 0.3f}))
      << "the last queued sample waits for its successor";
  EXPECT_EQ(buffer.queued(), 1u);
  EXPECT_EQ(buffer.read_pos(), 0.0);
}

TEST(MonitorBuffer, WithoutDelayTheOutputWaitsForTwoSamples) {
  MonitorBuffer buffer(0, 48000, 48000, 1.0f);
  // With a single queued sample, a frame has no pair to interpolate and underruns to zero.
  EXPECT_EQ(pull(buffer, 3), (std::vector<float>{0, 0, 0})) << "one zero alone is not enough";
  buffer.push_input(std::vector<float>{0.5f}, 1);
  // At a step of 1, the first frame reads the zero and the advance removes it. The other two
  // frames then find only 0.5 queued and underrun.
  EXPECT_EQ(pull(buffer, 3), (std::vector<float>{0, 0, 0})) << "the zero, then an underrun at its position";
  EXPECT_EQ(buffer.queued(), 1u);
  buffer.push_input(std::vector<float>{0.25f}, 1);
  EXPECT_EQ(pull(buffer, 1), std::vector<float>{0.5f});
}

TEST(MonitorBuffer, EachFrameIsTheMeanOfItsChannelsTimesTheVolume) {
  MonitorBuffer buffer(0, 48000, 48000, 2.0f);
  // Frames are (0.5, 0.1), (-0.2, -0.4) and the lone 0.3. The means 0.3, -0.3 and 0.15 (0.3 over
  // two channels) become 0.6, -0.6 and 0.3 at volume 2.
  buffer.push_input(std::vector<float>{0.5f, 0.1f, -0.2f, -0.4f, 0.3f}, 2);  // a short last chunk still halves
  // The prefill zero comes first, then two of the three means.
  EXPECT_EQ(pull(buffer, 3), (std::vector<float>{0.0f, 0.6f, -0.6f}));
  EXPECT_EQ(pull(buffer, 1), std::vector<float>{0.0f}) << "the last mean waits for a successor";
  // A zero frame gives 0.3 a successor, so it can be read.
  buffer.push_input(std::vector<float>{0.0f, 0.0f}, 2);
  EXPECT_EQ(pull(buffer, 1), std::vector<float>{0.3f});
}

TEST(MonitorBuffer, VolumeIsClampedToZeroToFour) {
  struct Case {
    float requested, used;
  };
  for (const Case c : {Case{10.0f, 4.0f}, Case{-1.0f, 0.0f}, Case{0.5f, 0.5f}, Case{4.0f, 4.0f}}) {
    MonitorBuffer buffer(0, 48000, 48000, c.requested);
    // The clamp happens at construction, so volume() reports the value actually applied.
    EXPECT_EQ(buffer.volume(), c.used);
    buffer.push_input(std::vector<float>{0.2f, 0.2f}, 1);
    // Frame 0 is the prefill zero; frame 1 is the first pushed sample scaled by the clamped
    // volume.
    EXPECT_EQ(pull(buffer, 2)[1], 0.2f * c.used) << c.requested;
  }
}

TEST(MonitorBuffer, ReadPositionAdvancesByTheRatioOfTheRates) {
  MonitorBuffer buffer(0, 44100, 48000, 1.0f);
  // The step is the input rate over the output rate: 44100 / 48000 = 0.91875 input samples per
  // output frame.
  EXPECT_EQ(buffer.step(), 0.91875);
  std::vector<float> ramp(1000);
  for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<float>(k + 1);
  buffer.push_input(ramp, 1);
  const std::vector<float> out = pull(buffer, 480);
  double expected = 0.0;
  // Mirrors the buffer's accumulation of one step per frame, so the expected position carries the
  // same rounding.
  for (int k = 0; k < 480; ++k) expected += 0.91875;
  // The read position is summed, not computed as 480 × 0.91875. Its whole part is therefore 440,
  // not 441.
  EXPECT_EQ(expected, 440.9999999999964);  // by repeated addition, not 441
  // The prefill zero plus 1000 ramp samples make 1001. Each whole step crossed removes one sample,
  // so 440 are gone.
  EXPECT_EQ(buffer.queued(), 1001u - 440u);
  // Only the fractional part of the position, just under 1, remains after the removals.
  EXPECT_DOUBLE_EQ(buffer.read_pos(), expected - 440.0);
  // Frame 1 sits at 0.91875 between the prefill zero and the first sample.
  EXPECT_EQ(out[1], (1.0f - 0.0f) * static_cast<float>(0.91875) + 0.0f);
}

TEST(MonitorBuffer, InputBeyondTheLimitDropsTheOldestSamples) {
  MonitorBuffer buffer(0, 10, 10, 1.0f);  // at most 10 samples after an input callback
  buffer.push_input(std::vector<float>(6, 0.1f), 1);
  // Three frames at step 1 remove three of the seven queued samples (one zero and six of 0.1).
  EXPECT_EQ(pull(buffer, 3).size(), 3u);
  EXPECT_EQ(buffer.queued(), 4u);
  // The 4 left plus 8 new make 12, two over the limit of 10. The two oldest 0.1 samples are
  // dropped, so the queue starts 0.1, 0.1, 1.
  buffer.push_input(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}, 1);
  EXPECT_EQ(buffer.queued(), 10u);
  EXPECT_EQ(buffer.read_pos(), 0.0) << "lowered by each dropped sample, not below 0";
  EXPECT_EQ(pull(buffer, 3), (std::vector<float>{0.1f, 0.1f, 1.0f}));
}

TEST(MonitorBuffer, FastInputShortensTheDelayToTheLimit) {
  // The limit is 0 + 1000, one second of input at 1000 Hz.
  MonitorBuffer buffer(0, 1000, 500, 1.0f);  // step 2: two input samples per output frame
  // 2001 samples arrive in all (the prefill zero plus 5 × 400). Pushes past the limit trim the
  // oldest, which caps the queue at 1000 and keeps the delay from growing.
  for (int k = 0; k < 5; ++k) buffer.push_input(std::vector<float>(400, static_cast<float>(k)), 1);
  EXPECT_EQ(buffer.queued(), 1000u);
  (void)pull(buffer, 400);
  EXPECT_EQ(buffer.queued(), 200u);
  EXPECT_EQ(buffer.read_pos(), 0.0);
}

// --- the formats on both sides -------------------------------------------------------

template <SampleFormat F>
void feed(MonitorBuffer& buffer, std::vector<platform::SampleType<F>> samples, std::uint16_t channels) {
  // The block presents the typed samples as raw bytes plus a sample count. scratch is the float
  // work buffer that feed_monitor is given, as a callback would supply it.
  std::vector<float> scratch;
  audio::recorder::feed_monitor(buffer, platform::InputBlock{F, reinterpret_cast<const std::byte*>(samples.data()),
                                                             samples.size()},
                                channels, scratch);
}

template <SampleFormat F>
std::vector<platform::SampleType<F>> drain(MonitorBuffer& buffer, std::size_t samples, std::uint16_t channels) {
  // Gives drain_monitor an output block of `samples` values in format F, as an output callback of
  // that format would, and returns what it wrote.
  std::vector<platform::SampleType<F>> out(samples);
  std::vector<float> scratch;
  audio::recorder::drain_monitor(buffer, platform::OutputBlock{F, reinterpret_cast<std::byte*>(out.data()), samples},
                                 channels, scratch);
  return out;
}

TEST(MonitorFormats, InputsAreScaledByPowersOfTwo) {
  MonitorBuffer buffer(0, 48000, 48000, 1.0f);
  // Integers are divided by powers of two: 16384 / 2^15 = 0.5 and -32768 / 2^15 = -1. u16 is first
  // shifted by 32768, so 49152 gives 0.5 and 0 gives -1. i32 uses 2^31.
  feed<SampleFormat::I16>(buffer, {16384, -32768}, 1);
  feed<SampleFormat::U16>(buffer, {49152, 0}, 1);
  feed<SampleFormat::I32>(buffer, {1073741824, INT32_MIN}, 1);
  // Two channels form one frame whose mean is (0.25 + 0.75) / 2 = 0.5.
  feed<SampleFormat::F32>(buffer, {0.25f, 0.75f}, 2);
  // The prefill zero, three pairs of 0.5 and -1, then the float frame's 0.5 still queued.
  EXPECT_EQ(pull(buffer, 7), (std::vector<float>{0, 0.5f, -1.0f, 0.5f, -1.0f, 0.5f, -1.0f}));
  EXPECT_EQ(buffer.queued(), 1u) << "the mean of the float frame waits for its successor";
}

TEST(MonitorFormats, OutputsCarryOneValuePerFrameOnEveryChannel) {
  MonitorBuffer buffer(0, 48000, 48000, 1.0f);
  buffer.push_input(std::vector<float>{0.5f, -0.5f, 1.0f, 0.0f}, 1);
  // Each frame's value goes to every channel. Five i16 slots over two channels take the values 0,
  // 0.5 and -0.5, the last filling a partial frame.
  EXPECT_EQ(drain<SampleFormat::I16>(buffer, 5, 2), (std::vector<std::int16_t>{0, 0, 16384, 16384, -16384}))
      << "a short last frame gets the next value";
  // 1.0 scaled by 2^31 saturates to the i32 maximum.
  EXPECT_EQ(drain<SampleFormat::I32>(buffer, 2, 2), (std::vector<std::int32_t>{2147483647, 2147483647}));
  // After four frames only the trailing 0 remains, so these frames underrun; in u16 the midpoint
  // 32768 stands for zero.
  EXPECT_EQ(drain<SampleFormat::U16>(buffer, 4, 2), (std::vector<std::uint16_t>{32768, 32768, 32768, 32768}))
      << "a dry queue gives the u16 silence";
  buffer.push_input(std::vector<float>{0.25f}, 1);
  // With the queue at 0, 0.25, one three-channel frame reads the zero and leaves 0.25 alone.
  EXPECT_EQ(drain<SampleFormat::F32>(buffer, 3, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(drain<SampleFormat::F32>(buffer, 1, 1), std::vector<float>{0.0f}) << "only one sample queued";
}

// --- the monitor thread and the commands -------------------------------------------------

class MonitorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& sim = h.machine().audio();
    sim.clear();
    // The input devices differ in rate, channels, format and tone level, so the device the monitor
    // picks can be told from its level.
    sim.add_device(sim_input("mic", StreamConfig{48000, 1, SampleFormat::F32}, sine_signal(1000, 0.5f), "Tone Mic"));
    sim.add_device(
        sim_input("other-mic", StreamConfig{48000, 2, SampleFormat::I16}, sine_signal(300, 0.25f), "Other Mic"));
    sim.add_device(sim_input("listener", StreamConfig{48000, 1, SampleFormat::F32}, {}, "Listener"));
    // The speakers run at 44.1 kHz stereo i16 while the inputs run at 48 kHz. This makes the
    // monitor cross rate, channel and format.
    sim.add_device(sim_output("spk", StreamConfig{44100, 2, SampleFormat::I16}, "Speakers"));
    sim.set_default_input("mic");
    sim.set_default_output("spk");
    // Routes what the speakers play into the listener input, so tests can hear the monitor's
    // output.
    sim.add_loopback({"spk", "listener", 0.0, 1.0f, std::nullopt});
  }

  Reply start_monitor(std::string_view output_id, std::uint32_t delay_ms, float volume) {
    // The JSON is built by plain concatenation of the three arguments.
    return h.call("start_monitor", R"({"outputId":")" + std::string(output_id) + R"(","delayMs":)" +
                                       std::to_string(delay_ms) + R"(,"volume":)" + json::format_f32(volume) + "}");
  }
  platform::sim::SimStreamCounts counts() { return h.machine().audio().stream_counts(); }

  /// What the loopback of the speakers hears now, through an engine of the test's own.
  std::vector<float> listen(float seconds) {
    // The listener engine is started once and reused, so later calls measure a stream that is
    // already running.
    if (!listener) {
      listener = std::make_unique<audio::AudioEngine>();
      auto started = audio::spawn_capture_engine(*listener, h.machine().audio(), "listener",
                                                 audio::model::CaptureMode::Shared, 4096,
                                                 shell::Channel<audio::model::AudioFrame>(frames));
      EXPECT_TRUE(started) << started.error().message;
    }
    auto captured = audio::capture_for_test(*listener, seconds);
    EXPECT_TRUE(captured) << captured.error().message;
    // A failed capture has already been reported above; the empty vector just lets the test go on.
    return captured ? captured->samples : std::vector<float>{};
  }

  // Members are destroyed in reverse order, so the harness, declared first, outlives the listener
  // engine and its channel.
  CommandHarness h;
  // Receives the frames of the listener's capture engine; it is shared with the channel created in
  // listen.
  std::shared_ptr<RecordingChannel> frames = std::make_shared<RecordingChannel>();
  std::unique_ptr<audio::AudioEngine> listener;  // stopped before the harness
};

TEST_F(MonitorCommands, DelayAboveTwoSecondsIsRefused) {
  const Reply r = start_monitor("", 2001, 1.0f);
  EXPECT_EQ(r.error_code(), "INVALID_INPUT");
  EXPECT_EQ(r.error_message(), "delay must be 0\u20132000 ms");
  // The range is checked before any stream is built.
  EXPECT_EQ(counts().inputs_built, 0);
  // Both ends of the 0–2000 ms range are accepted.
  EXPECT_EQ(start_monitor("", 2000, 1.0f).text, "null");
  EXPECT_EQ(start_monitor("", 0, 1.0f).text, "null");
}

TEST_F(MonitorCommands, TheMicrophoneIsHeardOnTheOutputAfterTheDelay) {
  ASSERT_EQ(start_monitor("spk", 800, 0.5f).text, "null");
  // The prefill plays silence first: 800 ms, of which this hears the first 300 or so.
  const std::vector<float> early = listen(0.3f);
  // Below -60 dBFS means the prefill's silence is still playing.
  EXPECT_LT(audio::dsp::rms_dbfs(early), -60.0f);
  // 300 ms of listening plus 700 ms of sleep passes the 800 ms delay.
  std::this_thread::sleep_for(700ms);
  const std::vector<float> later = listen(0.5f);
  // 0.5 amplitude × 0.5 volume = 0.25, whose sine RMS of 0.25 / √2 gives 20·log10(0.177) ≈ -15.05
  // dBFS.
  EXPECT_NEAR(audio::dsp::rms_dbfs(later), -15.05f, 0.5f) << "a sine of 0.5 at half volume";
  EXPECT_EQ(h.call("stop_monitor").text, "null");
  // Stopping closes the monitor's own input and output streams.
  EXPECT_EQ(counts().open_outputs, 0);
  EXPECT_EQ(counts().open_inputs, 1) << "only the listener's capture";
}

TEST_F(MonitorCommands, MonitorsTheCapturesDeviceElseTheDefaultInput) {
  ASSERT_TRUE(start_monitor("spk", 0, 1.0f).ok());
  // The default mic's 0.5 sine reads about -9 dBFS, well above -12.
  EXPECT_GT(audio::dsp::rms_dbfs(listen(0.4f)), -12.0f) << "no capture runs: the default input, the tone";
  ASSERT_TRUE(h.call("start_capture",
                     R"({"deviceId":"other-mic","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})")
                  .ok());
  // Restarting the monitor while the capture runs picks the capture's device.
  ASSERT_TRUE(start_monitor("spk", 0, 1.0f).ok());
  (void)listen(0.2f);
  // Other-mic's 0.25 sine reads -15.05 dBFS, and its two equal channels average to the same level.
  EXPECT_NEAR(audio::dsp::rms_dbfs(listen(0.3f)), -15.05f, 0.5f) << "the capture's microphone, a quieter tone";
  ASSERT_TRUE(h.call("stop_capture").ok());
  EXPECT_NEAR(audio::dsp::rms_dbfs(listen(0.3f)), -15.05f, 0.5f) << "the monitor keeps the device it started on";
}

TEST_F(MonitorCommands, ASecondMonitorReplacesTheFirst) {
  ASSERT_TRUE(start_monitor("", 100, 1.0f).ok());
  ASSERT_TRUE(start_monitor("", 100, 1.0f).ok());
  // Each start builds an input; the first monitor's streams are closed when the second takes over.
  EXPECT_EQ(counts().inputs_built, 2);
  EXPECT_EQ(counts().open_inputs, 1);
  EXPECT_EQ(counts().open_outputs, 1);
  EXPECT_EQ(h.call("stop_monitor").text, "null");
  EXPECT_EQ(counts().open_inputs, 0);
  EXPECT_EQ(h.call("stop_monitor").text, "null") << "nothing to stop";
}

TEST_F(MonitorCommands, StartupFailuresNameTheStepAndLeaveTheRunningMonitor) {
  using Setup = platform::sim::SimDeviceSetup;
  struct Case {
    const char* name;
    bool on_input;
    std::function<void(Setup&)> change;
    std::string code, message;
  };
  const Case cases[] = {
      {"input format", true, [](Setup& s) { s.fail_default_config = "no mix (0x1)"; }, "DEVICE", "input format: no mix (0x1)"},
      {"output format", false, [](Setup& s) { s.fail_default_config = "no mix (0x2)"; }, "DEVICE",
       "output format: no mix (0x2)"},
      {"input u8", true, [](Setup& s) { s.config.format = SampleFormat::U8; }, "UNSUPPORTED",
       "monitor input format u8 unsupported"},
      {"output f64", false, [](Setup& s) { s.config.format = SampleFormat::F64; }, "UNSUPPORTED",
       "monitor output format f64 unsupported"},
      {"input build", true, [](Setup& s) { s.fail_build = "in use (0x3)"; }, "DEVICE", "monitor input: in use (0x3)"},
      {"output build", false, [](Setup& s) { s.fail_build = "in use (0x4)"; }, "DEVICE", "monitor output: in use (0x4)"},
      {"input start", true, [](Setup& s) { s.fail_start = "no start (0x5)"; }, "DEVICE", "start input: no start (0x5)"},
      {"output start", false, [](Setup& s) { s.fail_start = "no start (0x6)"; }, "DEVICE", "start output: no start (0x6)"},
      {"input hangs", true, [](Setup& s) { s.start_delay_secs = 6.0; }, "DEVICE", "monitor failed to start"},
  };
  auto& sim = h.machine().audio();
  // A monitor that works is started first, so each failure can be checked to leave it running.
  ASSERT_TRUE(start_monitor("spk", 0, 1.0f).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Input cases break the default input; output cases break the output named in the call.
    Setup broken = c.on_input ? sim_input("broken-in", StreamConfig{48000, 1, SampleFormat::F32})
                             : sim_output("broken-out", StreamConfig{48000, 2, SampleFormat::F32});
    c.change(broken);
    sim.add_device(broken);
    if (c.on_input) sim.set_default_input("broken-in");
    // Input cases keep the working speakers, so only the input step can fail.
    const Reply r = start_monitor(c.on_input ? "spk" : "broken-out", 0, 1.0f);
    EXPECT_EQ(r.error_code(), c.code);
    EXPECT_EQ(r.error_message(), c.message);
    // The failed start left none of its streams open and did not replace the first monitor.
    EXPECT_EQ(counts().open_inputs, 1) << "the first monitor's input, alone";
    EXPECT_EQ(counts().open_outputs, 1);
    // Restores the default input for the next case.
    sim.set_default_input("mic");
  }
  sim.set_default_input(std::nullopt);
  // With no default input and no capture running, the monitor has no input to pick.
  EXPECT_EQ(start_monitor("spk", 0, 1.0f).error_message(), "no capture device is available");
  sim.set_default_input("mic");
  sim.set_default_output(std::nullopt);
  // An unknown output id with no default output has nowhere to play.
  EXPECT_EQ(start_monitor("none", 0, 1.0f).error_message(), "no output device is available");
  // The state is read under its lock, as the commands use it.
  std::scoped_lock lock(h.state().monitor.lock);
  EXPECT_TRUE(h.state().monitor.worker.has_value());
}

}  // namespace
}  // namespace morlinex::testing
