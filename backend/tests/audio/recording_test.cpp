// The recorder: the tap in the capture's engine state, the summary of a stopped
// recording, and the three commands on the simulated machine.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/recorder/recording.h"
#include "audio_support.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using audio::recorder::summarise_recording;
using audio::recorder::waveform_envelope;
using platform::SampleFormat;
using platform::StreamConfig;
using namespace std::chrono_literals;

// A quiet NaN shared by the tests that skip or ignore it.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// --- the summary -------------------------------------------------------------------

TEST(RecordingSummary, TenMonoSamplesRepeatInAHundredPairsEach) {
  std::vector<float> samples;
  // The samples run from −0.45 to 0.45 in steps of 0.1.
  for (int k = 0; k < 10; ++k) samples.push_back(0.1f * static_cast<float>(k) - 0.45f);
  const std::vector<float> peaks = waveform_envelope(samples);
  // 2000 values are 1000 min/max pairs. With only ten samples, sample i/100 fills bucket i, so
  // both values of a pair are that one sample.
  ASSERT_EQ(peaks.size(), 2000u);
  for (std::size_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(peaks[2 * i], samples[i / 100]) << i;
    EXPECT_EQ(peaks[2 * i + 1], samples[i / 100]) << i;
  }
}

TEST(RecordingSummary, BucketsSpanTheMonoMixAndSkipNaN) {
  // 2,500 mono samples: buckets of two or three, ⌊i·n/1000⌋ to ⌊(i+1)·n/1000⌋.
  std::vector<float> ramp(2500);
  // Each value equals its index, so a bucket's min and max name sample positions.
  for (std::size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<float>(k);
  ramp[7] = nan_value;  // bucket 2 holds samples 5, 6 and 7
  const std::vector<float> peaks = waveform_envelope(ramp);
  // Bucket 0 covers ⌊0⌋ to ⌊2.5⌋ and holds samples 0 and 1. Bucket 1 covers 2 to 5 and holds
  // samples 2 to 4.
  EXPECT_EQ(peaks[0], 0.0f);
  EXPECT_EQ(peaks[1], 1.0f);
  EXPECT_EQ(peaks[2], 2.0f);
  EXPECT_EQ(peaks[3], 4.0f);
  EXPECT_EQ(peaks[4], 5.0f);
  EXPECT_EQ(peaks[5], 6.0f) << "the NaN is passed over";
  // The last bucket runs from ⌊999 × 2.5⌋ = 2497 to 2500, so its pair is 2497 and 2499.
  EXPECT_EQ(peaks[1998], 2497.0f);
  EXPECT_EQ(peaks[1999], 2499.0f);
}

TEST(RecordingSummary, StereoIsSummarisedOnItsMonoMix) {
  // Left +0.8, right −0.4: the mix is 0.2 while the peak counts every channel.
  std::vector<float> samples;
  for (int f = 0; f < 3000; ++f) {
    samples.push_back(0.8f);
    samples.push_back(-0.4f);
  }
  samples.push_back(0.9f);  // a trailing partial frame: no frame, no mix, but a sample
  const auto summary = summarise_recording(samples, 48000, 2, 24);
  // Duration counts only whole frames: 3000 / 48,000 = 0.0625 s.
  EXPECT_EQ(summary.duration_secs, 3000.0f / 48000.0f);
  EXPECT_EQ(summary.sample_rate, 48000u);
  EXPECT_EQ(summary.channels, 2);
  EXPECT_EQ(summary.bit_depth, 24);
  // The peak takes every sample, including the trailing 0.9, which gives about −0.92 dBFS.
  EXPECT_FLOAT_EQ(summary.peak_dbfs, 20.0f * std::log10(0.9f));
  // (0.8 − 0.4) / 2 = 0.2 in every bucket, for both the minimum and the maximum.
  for (float v : summary.waveform_peaks) EXPECT_FLOAT_EQ(v, 0.2f);
}

TEST(RecordingSummary, EmptyAndAllNaNRecordingsAreSilent) {
  const std::vector<float> none;
  const std::vector<float> all_nan(500, nan_value);
  for (const auto* samples : {&none, &all_nan}) {
    const auto summary = summarise_recording(*samples, 48000, 1, 16);
    EXPECT_EQ(summary.peak_dbfs, -120.0f);
    EXPECT_EQ(summary.waveform_peaks, std::vector<float>(2000, 0.0f));
  }
  // A zero rate and zero channels do not divide by zero: the duration is 0, the rate is raised to
  // 1 and the channels to 1.
  EXPECT_EQ(summarise_recording(none, 0, 0, 16).duration_secs, 0.0f);
  EXPECT_EQ(summarise_recording(none, 0, 0, 16).sample_rate, 1u) << "raised to 1";
  EXPECT_EQ(summarise_recording(none, 0, 0, 16).channels, 1);
}

TEST(RecordingSummary, PeakIsTheLargestMagnitudeWithItsFloor) {
  struct Case {
    std::vector<float> samples;
    float dbfs;
  };
  // NaN is ignored beside −1.0, giving 0 dB. 0.1 gives −20 dB. 1e-9 would be −180 dB and is held
  // at the −120 floor, as is silence. 2.0 is not clamped and gives about +6.02 dB.
  const Case cases[] = {
      {{0.5f, -1.0f, nan_value}, 0.0f},
      {{0.1f, -0.01f}, 20.0f * std::log10(0.1f)},
      {{1e-9f}, -120.0f},
      {{0.0f, -0.0f}, -120.0f},
      {{2.0f}, 20.0f * std::log10(2.0f)},
  };
  for (const Case& c : cases) EXPECT_EQ(audio::recorder::peak_dbfs(c.samples), c.dbfs) << c.samples[0];
}

TEST(RecordingSummary, WireFormHasItsSixKeysInOrder) {
  // 4800 samples at 48 kHz last 0.1 s, and 0.25 gives 20 log10 0.25 ≈ −12.04 dBFS.
  const auto summary = summarise_recording(std::vector<float>(4800, 0.25f), 48000, 1, 32);
  const json::Value v = parse_or_fail(json::to_json_text(summary).json);
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"durationSecs", "sampleRate", "channels", "bitDepth", "peakDbfs",
                                            "waveformPeaks"}));
  EXPECT_TRUE(json::to_json_text(summary).json.starts_with(
      R"({"durationSecs":0.1,"sampleRate":48000,"channels":1,"bitDepth":32,"peakDbfs":-12.04)"));
  EXPECT_EQ(v.find("waveformPeaks")->items().size(), 2000u);
}

// --- the tap, with the test in the engine's place --------------------------------------

TEST(RecordingTap, LimitIsRateTimesSecondsInWholeSamplesTimesChannels) {
  struct Case {
    std::uint32_t rate;
    std::uint16_t channels;
    float seconds;
    std::size_t limit;
  };
  const Case cases[] = {
      {44100, 1, 0.5f, 22050}, {48000, 6, 1.0f, 288000}, {48000, 2, 10.0f, 960000}, {48000, 2, 600.0f, 57600000},
      {44100, 1, 0.33333f, 14699},
  };
  for (const Case& c : cases) {
    audio::AudioEngine engine;
    // The test plays the engine's part, appending to the state that install_idle_capture returns.
    audio::SharedEngineState& shared = install_idle_capture(engine, c.rate, c.channels);
    ASSERT_TRUE(audio::recorder::start_recording(engine, c.seconds));
    // Takes the state lock before reading, as any reader of the engine state must.
    std::scoped_lock lock(shared.lock);
    // The limit is ⌊rate × seconds⌋ × channels; for example, 44,100 × 0.33333 = 14,699.85 becomes
    // 14,699.
    EXPECT_EQ(shared.state.recording_limit, c.limit) << c.rate << " " << c.channels << " " << c.seconds;
    EXPECT_TRUE(shared.state.recording && shared.state.recording->empty());
  }
}

TEST(RecordingTap, StopsGrowingAtTheLimitAndStaysInProgress) {
  audio::AudioEngine engine;
  audio::recorder::RecordingSlot slot;
  audio::SharedEngineState& shared = install_idle_capture(engine, 100, 2);
  // 100 Hz × 0.05 s = 5 frames, or 10 stereo samples.
  ASSERT_TRUE(audio::recorder::start_recording(engine, 0.05f));  // 5 frames, 10 samples
  engine_appends(shared, std::vector<float>(6, 0.5f));
  // The first append fits whole, only four of these six are taken, and the third append adds
  // nothing.
  engine_appends(shared, std::vector<float>(6, -0.5f));
  engine_appends(shared, std::vector<float>(6, 0.9f));
  EXPECT_TRUE(audio::recorder::is_recording(engine)) << "a full tap is still a recording in progress";

  auto summary = audio::recorder::stop_recording(engine, slot);
  ASSERT_TRUE(summary);
  // 10 samples over 2 channels at 100 Hz are 5 frames, or 0.05 s.
  EXPECT_EQ(summary->duration_secs, 0.05f);
  EXPECT_FALSE(audio::recorder::is_recording(engine));
  ASSERT_TRUE(slot.recording);
  EXPECT_EQ(slot.recording->samples, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f, -0.5f}));
  EXPECT_EQ(slot.recording->sample_rate, 100u);
  EXPECT_EQ(slot.recording->channels, 2);
}

// A second start replaces the buffer and limit, so the earlier 300 samples are gone and 40 of the
// new 100-sample limit are kept.
TEST(RecordingTap, RestartThrowsAwayWhatWasCollected) {
  audio::AudioEngine engine;
  audio::recorder::RecordingSlot slot;
  audio::SharedEngineState& shared = install_idle_capture(engine, 1000, 1);
  ASSERT_TRUE(audio::recorder::start_recording(engine, 1.0f));
  engine_appends(shared, std::vector<float>(300, 0.5f));
  ASSERT_TRUE(audio::recorder::start_recording(engine, 0.1f));
  engine_appends(shared, std::vector<float>(40, 0.25f));
  ASSERT_TRUE(audio::recorder::stop_recording(engine, slot));
  EXPECT_EQ(slot.recording->samples, std::vector<float>(40, 0.25f));
}

TEST(RecordingTap, StopBeforeAnyTickStoresAnEmptyRecording) {
  audio::AudioEngine engine;
  audio::recorder::RecordingSlot slot;
  // The 16-bit depth given to the capture passes through to the summary.
  install_idle_capture(engine, 48000, 2, "idle", 16);
  ASSERT_TRUE(audio::recorder::start_recording(engine, 5.0f));
  const auto summary = audio::recorder::stop_recording(engine, slot);
  ASSERT_TRUE(summary);
  EXPECT_TRUE(json::to_json_text(*summary).json.starts_with(
      R"({"durationSecs":0.0,"sampleRate":48000,"channels":2,"bitDepth":16,"peakDbfs":-120.0,"waveformPeaks":[0.0,0.0,)"));
  EXPECT_EQ(summary->waveform_peaks, std::vector<float>(2000, 0.0f));
  ASSERT_TRUE(slot.recording);
  EXPECT_TRUE(slot.recording->samples.empty());
}

// Stop moves the recording into slot. A second stop fails and leaves the stored recording
// unchanged.
TEST(RecordingTap, SecondStopFindsNoRecordingAndKeepsTheStoredOne) {
  audio::AudioEngine engine;
  audio::recorder::RecordingSlot slot;
  audio::SharedEngineState& shared = install_idle_capture(engine, 1000, 1);
  ASSERT_TRUE(audio::recorder::start_recording(engine, 1.0f));
  engine_appends(shared, {0.1f, 0.2f});
  ASSERT_TRUE(audio::recorder::stop_recording(engine, slot));
  const auto again = audio::recorder::stop_recording(engine, slot);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), (AppError{ErrorCode::InvalidInput, "no recording is in progress"}));
  EXPECT_EQ(slot.recording->samples, (std::vector<float>{0.1f, 0.2f}));
}

// --- the commands on the simulated machine ---------------------------------------------

std::string start_args(std::string_view device_id) {
  // Builds the start_capture arguments for the given device, with a fixed mode, FFT size and
  // channel.
  return R"({"deviceId":")" + std::string(device_id) + R"(","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})";
}

class RecordingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adds a simulated 48 kHz mono float input playing a 1 kHz sine at amplitude 0.5.
    h.machine().audio().add_device(
        sim_input("tone", StreamConfig{48000, 1, SampleFormat::F32}, sine_signal(1000, 0.5f), "Tone Microphone"));
  }
  CommandHarness h;
};

TEST_F(RecordingCommands, RefuseBadDurationsBeforeLookingForACapture) {
  // Values above 600 and those of zero or less are refused. No capture runs yet, so the duration
  // check must come first to give this error.
  for (const char* seconds : {"600.5", "0", "-0", "-1"}) {
    const Reply r = h.call("start_recording", std::string(R"({"maxSeconds":)") + seconds + "}");
    EXPECT_EQ(r.error_code(), "INVALID_INPUT") << seconds;
    EXPECT_EQ(r.error_message(), "duration must be between 0 and 600 seconds") << seconds;
  }
  const Reply longest = h.call("start_recording", R"({"maxSeconds":600})");
  EXPECT_EQ(longest.error_message(), "start capture before recording") << "600 s passes the duration check";
}

TEST_F(RecordingCommands, NeedARunningCapture) {
  EXPECT_EQ(h.call("is_recording").text, "false");
  const Reply start = h.call("start_recording", R"({"maxSeconds":1})");
  EXPECT_EQ(start.error_code(), "INVALID_INPUT");
  EXPECT_EQ(start.error_message(), "start capture before recording");
  const Reply stop = h.call("stop_recording");
  EXPECT_EQ(stop.error_code(), "INVALID_INPUT");
  EXPECT_EQ(stop.error_message(), "no capture is running");
}

TEST_F(RecordingCommands, RecordASecondOfTheLiveTone) {
  ASSERT_TRUE(h.call("start_capture", start_args("tone")).ok());
  ASSERT_EQ(h.call("start_recording", R"({"maxSeconds":1})").text, "null");
  EXPECT_EQ(h.call("is_recording").text, "true");
  // The tap is full once a second of audio has passed through the engine.
  ASSERT_TRUE(eventually([&] {
    // Takes the engine lock first and the capture's state lock second before reading the buffer.
    std::scoped_lock lock(h.state().engine.lock);
    auto& shared = h.state().engine.capture->state();
    std::scoped_lock state_lock(shared.lock);
    return shared.state.recording->size() >= 48000;
  }));
  EXPECT_EQ(h.call("is_recording").text, "true") << "still in progress at the limit";

  const Reply r = h.call("stop_recording");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.value.find("durationSecs")->as_number().f, 1.0);
  EXPECT_EQ(r.value.find("sampleRate")->as_number().f, 48000.0);
  EXPECT_EQ(r.value.find("channels")->as_number().f, 1.0);
  EXPECT_EQ(r.value.find("bitDepth")->as_number().f, 32.0);
  // 20 log10 0.5 ≈ −6.02 dBFS for the tone's amplitude.
  EXPECT_NEAR(r.value.find("peakDbfs")->as_number().f, -6.02, 0.01);
  const auto& peaks = r.value.find("waveformPeaks")->items();
  ASSERT_EQ(peaks.size(), 2000u);
  // 48 samples per bucket cover a whole 1 kHz period: each pair spans about ±0.5.
  for (std::size_t i = 0; i < peaks.size(); i += 2) {
    EXPECT_NEAR(peaks[i].as_number().f, -0.5, 0.01) << i;
    EXPECT_NEAR(peaks[i + 1].as_number().f, 0.5, 0.01) << i;
  }
  EXPECT_EQ(h.call("is_recording").text, "false");
  std::scoped_lock lock(h.state().recording.lock);
  ASSERT_TRUE(h.state().recording.recording);
  // Exactly one second is kept, though the tone kept flowing after the tap filled.
  EXPECT_EQ(h.state().recording.recording->samples.size(), 48000u);
}

TEST_F(RecordingCommands, StoppingTheCaptureDiscardsAnUnfinishedRecordingOnly) {
  ASSERT_TRUE(h.call("start_capture", start_args("tone")).ok());
  ASSERT_TRUE(h.call("start_recording", R"({"maxSeconds":0.1})").ok());
  // Waits twice the 0.1 s limit so the first tap fills to its 4800 samples.
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(h.call("stop_recording").ok());

  ASSERT_TRUE(h.call("start_recording", R"({"maxSeconds":5})").ok());
  // Stopping the capture drops the unfinished five-second recording, while the recording already
  // stopped and stored stays.
  ASSERT_TRUE(h.call("stop_capture").ok());
  EXPECT_EQ(h.call("is_recording").text, "false");
  EXPECT_EQ(h.call("stop_recording").error_message(), "no capture is running");
  ASSERT_TRUE(h.call("start_capture", start_args("tone")).ok());
  EXPECT_EQ(h.call("stop_recording").error_message(), "no recording is in progress");

  std::scoped_lock lock(h.state().recording.lock);
  ASSERT_TRUE(h.state().recording.recording) << "the stored recording is not affected";
  // 48,000 × 0.1 = 4800 samples from the first, finished recording.
  EXPECT_EQ(h.state().recording.recording->samples.size(), 4800u);
}

}  // namespace
}  // namespace morlinex::testing
