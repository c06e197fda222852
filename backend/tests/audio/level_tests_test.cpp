/*
 * Tests the level measurements run on captured audio: the duration check, the capture target size,
 * the noise floor with mains-hum detection, voice SNR with its rating and gain advice, and the
 * stereo channel check. They run first as plain functions on synthetic tone and seeded noise, then
 * as commands against a running simulated capture. The fixture adds a silent 48 kHz stereo input
 * and starts captures with start_capture. Each run_* command needs a running capture and waits
 * through the one pending request held in the capture state; a newer request, stop_capture or a
 * halted device ends that wait with a timeout error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numbers>
#include <random>

#include "audio/engine/test_capture.h"
#include "audio/measure/level_tests.h"
#include "audio_support.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;
using namespace std::chrono_literals;
namespace model = audio::model;

// Mono sine: sample i = amplitude·sin(2π·frequency·i/rate).
std::vector<float> tone(std::size_t frames, double frequency, double rate, double amplitude) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return out;
}

// Uniform noise between −amplitude and amplitude from an mt19937 seeded with seed, so each seed
// yields the same samples on every run.
std::vector<float> noise(std::size_t n, float amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  std::vector<float> out(n);
  for (float& x : out) x = u(random);
  return out;
}

// Interleaves two mono signals into stereo frames; b must be at least as long as a, since it is
// indexed by a's positions.
std::vector<float> interleave(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    out.push_back(a[i]);
    out.push_back(b[i]);
  }
  return out;
}

TEST(CheckTestDuration, AcceptsFiniteDurationsUpToTheMaximum) {
  struct Case {
    float seconds;
    float max;
    bool accepted;
  };
  // Accepted means finite with 0 < seconds ≤ max: zero, −0, negatives, infinity and NaN fail, as
  // does the float just above 30, while the denormal 1e−40 passes.
  const Case cases[] = {
      {0.0f, 30, false},      {-0.0f, 30, false},      {-1.0f, 30, false},  {INFINITY, 30, false},
      {NAN, 30, false},       {30.0f, 30, true},       {30.000002f, 30, false}, {1e-40f, 30, true},
      {600.0f, 600, true},    {600.5f, 600, false},    {20.5f, 20, false},
  };
  for (const Case& c : cases) {
    const auto r = audio::check_test_duration(c.seconds, c.max);
    EXPECT_EQ(r.has_value(), c.accepted) << c.seconds;
    if (!r) {
      // The message prints max truncated to an int, so the rejected 20.5 against a maximum of 20
      // reports 20.
      EXPECT_EQ(r.error(), (AppError{ErrorCode::InvalidInput, "duration must be between 0 and " +
                                                                   std::to_string(static_cast<int>(c.max)) + " seconds"}));
    }
  }
}

TEST(TestCaptureTarget, TruncatesTheFrameCount) {
  // The sample count is rate·channels·seconds truncated: 48000·2·2 = 192000 and 44100·0.33333 =
  // 14699.85 → 14699. Zero channels count as one, and an overflowing product saturates at
  // SIZE_MAX.
  EXPECT_EQ(audio::test_capture_target(48000, 2, 2.0f), 192000u);
  EXPECT_EQ(audio::test_capture_target(44100, 1, 0.33333f), 14699u);
  EXPECT_EQ(audio::test_capture_target(44100, 0, 0.33333f), 14699u);
  EXPECT_EQ(audio::test_capture_target(48000, 4, 1e30f), std::numeric_limits<std::size_t>::max());
}

TEST(NoiseFloor, SilenceIsTheFloorWithoutHum) {
  // 48000 zero samples in two channels: both levels sit at −120, hum is not detected and reports
  // 50 Hz with no excess, and durationSecs echoes the argument.
  const auto r = audio::measure_noise_floor(std::vector<float>(2 * 48000, 0.0f), 48000, 2, 1.0f);
  EXPECT_EQ(r.a_weighted_dbfs, -120.0f);
  EXPECT_EQ(r.broadband_dbfs, -120.0f);
  EXPECT_EQ(r.hum, (model::HumResult{false, 50.0f, 0.0f}));
  EXPECT_EQ(r.duration_secs, 1.0f);
  EXPECT_EQ(json::to_json_text(r).json,
            R"({"aWeightedDbfs":-120.0,"broadbandDbfs":-120.0,"hum":{"detected":false,"mainsHz":50.0,"excessDb":0.0},"durationSecs":1.0})");
}

TEST(NoiseFloor, ShortCapturesMeasureOnZeroSpectra) {
  const std::vector<float> short_noise = noise(4000, 0.1f, 1);
  // 4000 samples are too few for the A-weighted spectrum, so that level stays at the floor while
  // the broadband RMS is still measured: 0.1/√3 ≈ 0.0577 is −24.77 dBFS.
  auto r = audio::measure_noise_floor(short_noise, 48000, 1, 0.1f);
  EXPECT_EQ(r.a_weighted_dbfs, -120.0f) << "fewer than 4,096 samples";
  EXPECT_NEAR(r.broadband_dbfs, -24.77f, 0.3f) << "uniform ±0.1 has an RMS of 0.1/√3";
  EXPECT_EQ(r.hum, (model::HumResult{false, 50.0f, 0.0f}));

  r = audio::measure_noise_floor(noise(10000, 0.1f, 2), 48000, 1, 0.2f);
  EXPECT_GT(r.a_weighted_dbfs, -40.0f) << "at least 4,096 samples";
  EXPECT_EQ(r.hum, (model::HumResult{false, 50.0f, 0.0f})) << "fewer than 16,384 samples";
}

TEST(NoiseFloor, FindsMainsHumAt50Or60Hz) {
  for (float mains : {50.0f, 60.0f}) {
    // Two seconds of faint noise under a 0.05 hum at mains frequency; the hum must be named at
    // exactly 50 or 60 Hz with more than 10 dB of excess.
    std::vector<float> room = noise(48000 * 2, 0.001f, 3);
    const std::vector<float> hum = tone(room.size(), mains, 48000, 0.05);
    for (std::size_t i = 0; i < room.size(); ++i) room[i] += hum[i];
    const auto r = audio::measure_noise_floor(room, 48000, 1, 2.0f);
    EXPECT_TRUE(r.hum.detected) << mains;
    EXPECT_EQ(r.hum.mains_hz, mains);
    EXPECT_GT(r.hum.excess_db, 10.0f);
    // A-weighting takes most of a low hum away.
    EXPECT_LT(r.a_weighted_dbfs, r.broadband_dbfs - 15.0f);
  }
}

TEST(VoiceSnr, ClippingAndPeakDecideTheAdvice) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint16_t channels;
    bool clipped;
    std::optional<std::string> advice;
  };
  // The edge for the gain advice: a speech peak of exactly −18 dBFS draws no advice, and 0.01 dB
  // lower reads too quiet.
  const float minus_18 = std::pow(10.0f, -18.0f / 20.0f);
  const float minus_18_01 = std::pow(10.0f, -18.01f / 20.0f);
  // An empty capture has a −120 peak and is too quiet. A single 0.999 sample is clipped, and the
  // clipping advice is given instead of any other. The −18 dB edge draws no advice. A 0.999 sample
  // in one channel of two counts neither as clipping nor as too quiet.
  const Case cases[] = {
      {"empty", {}, 1, false, "Too quiet — raise the input gain."},
      {"one sample at 0.999", {0.01f, -0.999f, 0.01f}, 1, true, "Clipping detected — lower the input gain."},
      {"peak at −18 dB", {minus_18, 0.0f}, 1, false, std::nullopt},
      {"peak at −18.01 dB", {minus_18_01, 0.0f}, 1, false, "Too quiet — raise the input gain."},
      {"one clipped channel of two", {0.999f, 0.0f, 0.5f, 0.5f}, 2, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = audio::measure_voice_snr(c.samples, c.channels, -60.0f);
    EXPECT_EQ(r.clipped, c.clipped) << c.name;
    EXPECT_EQ(r.gain_advice, c.advice) << c.name;
    // The given noise floor is echoed unchanged in every result.
    EXPECT_EQ(r.noise_floor_dbfs, -60.0f);
  }
  EXPECT_EQ(audio::measure_voice_snr({}, 1, -60.0f).speech_peak_dbfs, -120.0f);
}

TEST(VoiceSnr, RatingBandsIncludeTheirLowerEdge) {
  struct Case {
    float snr;
    model::SnrRating rating;
  };
  // Below 20 dB is Poor, from 20 Fair, from 35 Good and from 50 Excellent, so each edge belongs to
  // the higher band; NaN rates Excellent and −200 rates Poor.
  for (const Case& c : {Case{19.99f, model::SnrRating::Poor}, Case{20.0f, model::SnrRating::Fair},
                        Case{35.0f, model::SnrRating::Good}, Case{50.0f, model::SnrRating::Excellent},
                        Case{NAN, model::SnrRating::Excellent}, Case{-200.0f, model::SnrRating::Poor}}) {
    EXPECT_EQ(audio::snr_rating(c.snr), c.rating) << c.snr;
  }
  // 1000 samples of 0.1 give RMS and peak of −20 dBFS and an SNR of −20 − (−40) = 20 dB, exactly
  // the Fair edge. The −20 dB peak is below −18, so the advice is too quiet.
  const auto r = audio::measure_voice_snr(std::vector<float>(1000, 0.1f), 1, -40.0f);
  EXPECT_FLOAT_EQ(r.snr_db, 20.0f);
  EXPECT_EQ(r.rating, model::SnrRating::Fair);
  EXPECT_EQ(json::to_json_text(r).json,
            R"({"speechRmsDbfs":-20.0,"speechPeakDbfs":-20.0,"noiseFloorDbfs":-40.0,"snrDb":20.0,"rating":"Fair",)"
            R"("clipped":false,"gainAdvice":"Too quiet — raise the input gain."})");
}

TEST(ChannelCheck, VerdictsComeInTheirOrder) {
  // a is a 440 Hz tone; b is independent noise of the same amplitude; negated mirrors a; quiet is
  // a third of a's level.
  const std::vector<float> a = tone(48000, 440, 48000, 0.3);
  const std::vector<float> b = noise(48000, 0.3f, 4);
  std::vector<float> negated(a.size());
  std::transform(a.begin(), a.end(), negated.begin(), [](float x) { return -x; });
  const std::vector<float> silent(a.size(), 0.0f);
  const std::vector<float> quiet = tone(48000, 440, 48000, 0.1);  // −20 dBFS RMS … about −23

  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint16_t channels;
    model::ChannelVerdict verdict;
    float correlation;
  };
  // Mono input is NotStereo. Identical channels correlate at 1 and negated ones at −1. A live
  // channel beside silence is dead with a correlation of 0, and two silent channels are Ok rather
  // than dead.
  const Case cases[] = {
      {"mono", a, 1, model::ChannelVerdict::NotStereo, 0.0f},
      {"identical", interleave(a, a), 2, model::ChannelVerdict::MonoAsStereo, 1.0f},
      {"inverted", interleave(a, negated), 2, model::ChannelVerdict::InvertedPolarity, -1.0f},
      {"right dead", interleave(quiet, silent), 2, model::ChannelVerdict::DeadChannel, 0.0f},
      {"left dead", interleave(silent, quiet), 2, model::ChannelVerdict::DeadChannel, 0.0f},
      {"both silent", interleave(silent, silent), 2, model::ChannelVerdict::Ok, 0.0f},
  };
  for (const Case& c : cases) {
    const auto r = audio::check_channels(c.samples, c.channels);
    EXPECT_EQ(r.verdict, c.verdict) << c.name;
    EXPECT_NEAR(r.correlation, c.correlation, 1e-5f) << c.name;
    // The per-channel RMS has one entry per channel, and at least one.
    EXPECT_EQ(r.per_channel_rms_dbfs.size(), std::max<std::size_t>(c.channels, 1)) << c.name;
  }
  const auto independent = audio::check_channels(interleave(a, b), 2);
  EXPECT_EQ(independent.verdict, model::ChannelVerdict::Ok);
  // An independent tone and noise correlate near 0 and pass as Ok.
  EXPECT_LT(std::fabs(independent.correlation), 0.05f);

  // Channels beyond the first two are measured, not judged.
  std::vector<float> four;
  // Frames of (a, −a, 0, b): the verdict follows channels 0 and 1 alone, so it is inverted
  // polarity, while channel 2 is still measured at −120.
  for (std::size_t i = 0; i < a.size(); ++i) four.insert(four.end(), {a[i], negated[i], 0.0f, b[i]});
  four.push_back(0.7f);  // a trailing partial frame is dropped
  const auto r = audio::check_channels(four, 4);
  EXPECT_EQ(r.per_channel_rms_dbfs.size(), 4u);
  EXPECT_EQ(r.per_channel_rms_dbfs[2], -120.0f);
  EXPECT_EQ(r.verdict, model::ChannelVerdict::InvertedPolarity);
  // Only the start of the JSON is compared: the channel count, then the key of the RMS array.
  EXPECT_EQ(json::to_json_text(audio::check_channels(a, 1)).json.substr(0, 35), R"({"channels":1,"perChannelRmsDbfs":[)");
}

// --- through the commands, on the running capture ----------------------------------

class LevelTestCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test in this fixture starts with a silent 48 kHz stereo 16-bit input named silent.
    h.machine().audio().add_device(sim_input("silent", StreamConfig{48000, 2, SampleFormat::I16}, {}, "Silence"));
  }
  void start(std::string_view id) {
    // Starts a shared capture on the given device with a 4096-point FFT; an empty id selects the
    // machine's default input.
    const Reply r = h.call("start_capture", R"({"deviceId":")" + std::string(id) +
                                                R"(","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})");
    ASSERT_TRUE(r.ok()) << r.text;
  }
  CommandHarness h;
};

TEST_F(LevelTestCommands, CheckTheDurationThenNeedACapture) {
  // The duration is checked before the capture: 31 and 0 fail against the 30 s limit although no
  // capture runs.
  EXPECT_EQ(h.call("run_noise_floor", R"({"seconds":31})").error_message(), "duration must be between 0 and 30 seconds");
  EXPECT_EQ(h.call("run_channel_check", R"({"seconds":0})").error_message(),
            "duration must be between 0 and 30 seconds");
  for (const char* command : {"run_noise_floor", "run_channel_check"}) {
    const Reply r = h.call(command, R"({"seconds":0.1})");
    EXPECT_EQ(r.error_code(), "INVALID_INPUT") << command;
    EXPECT_EQ(r.error_message(), "start capture before running a test") << command;
  }
  EXPECT_EQ(h.call("run_voice_snr", R"({"seconds":0.1,"noiseFloorDbfs":-60})").error_message(),
            "start capture before running a test");
  // Without noiseFloorDbfs, or with seconds as a string, the reply is a shell error rather than
  // the INVALID_INPUT error above.
  EXPECT_TRUE(h.call("run_voice_snr", R"({"seconds":0.1})").shell_error());
  EXPECT_TRUE(h.call("run_noise_floor", R"({"seconds":"1"})").shell_error());
}

TEST_F(LevelTestCommands, MeasureTheRunningCapture) {
  start("silent");
  // Half a second of silence gives floor levels, no hum and durationSecs 0.5.
  const Reply floor = h.call("run_noise_floor", R"({"seconds":0.5})");
  ASSERT_TRUE(floor.ok()) << floor.text;
  EXPECT_EQ(floor.text,
            R"({"aWeightedDbfs":-120.0,"broadbandDbfs":-120.0,"hum":{"detected":false,"mainsHz":50.0,"excessDb":0.0},"durationSecs":0.5})");
  const Reply channels = h.call("run_channel_check", R"({"seconds":0.2})");
  ASSERT_TRUE(channels.ok()) << channels.text;
  EXPECT_EQ(channels.text, R"({"channels":2,"perChannelRmsDbfs":[-120.0,-120.0],"correlation":0.0,"verdict":"Ok"})");

  // A second start_capture replaces the silent capture with one on the default input.
  start("");  // the default machine's microphone: a 440 Hz tone at 0.1
  const Reply voice = h.call("run_voice_snr", R"({"seconds":0.3,"noiseFloorDbfs":-80})");
  ASSERT_TRUE(voice.ok()) << voice.text;
  // A 0.1 sine has an RMS of 0.0707, about −23 dBFS. The SNR of −23 − (−80) = 57 dB rates
  // Excellent, and the −20 dB peak is under −18, so the advice is still too quiet.
  EXPECT_NEAR(voice.value.find("speechRmsDbfs")->as_number().f, -23.0, 0.3);
  EXPECT_EQ(voice.value.find("rating")->as_string(), "Excellent");
  EXPECT_EQ(voice.value.find("gainAdvice")->as_string(), "Too quiet — raise the input gain.");
}

TEST_F(LevelTestCommands, ANewerRequestEndsTheOlderWaitAtOnce) {
  start("silent");
  // The first request asks for 20 s of audio and waits on another thread.
  auto first = std::async(std::launch::async, [&] { return h.call("run_noise_floor", R"({"seconds":20})"); });
  // The first request is pending once the engine shows it in its state.
  ASSERT_TRUE(eventually([&] {
    // Takes the engine lock before the capture's state lock, then reads whether a request is
    // pending.
    std::scoped_lock lock(h.state().engine.lock);
    std::scoped_lock state_lock(h.state().engine.capture->state().lock);
    return h.state().engine.capture->state().state.pending.has_value();
  }));
  const auto started = std::chrono::steady_clock::now();
  // The newer request takes over the pending slot, and the older wait must end at once with the
  // timeout error instead of running to its own deadline.
  const Reply second = h.call("run_channel_check", R"({"seconds":0.2})");
  EXPECT_TRUE(second.ok()) << second.text;
  const Reply older = first.get();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "not the 23 s deadline";
  EXPECT_EQ(older.error_code(), "DEVICE");
  EXPECT_EQ(older.error_message(), "capture timed out before enough audio arrived");
}

TEST_F(LevelTestCommands, StoppingTheCaptureEndsAWaitingTest) {
  start("silent");
  auto waiting = std::async(std::launch::async, [&] { return h.call("run_noise_floor", R"({"seconds":25})"); });
  ASSERT_TRUE(eventually([&] {
    std::scoped_lock lock(h.state().engine.lock);
    std::scoped_lock state_lock(h.state().engine.capture->state().lock);
    return h.state().engine.capture->state().state.pending.has_value();
  }));
  // stop_capture replies null, and the 25 s wait must then finish within 10 s.
  ASSERT_EQ(h.call("stop_capture").text, "null");
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiting.get().error_message(), "capture timed out before enough audio arrived");
}

TEST_F(LevelTestCommands, AHaltedCaptureLetsTheTestRunIntoItsDeadline) {
  auto failing = sim_input("failing", StreamConfig{48000, 1, SampleFormat::F32});
  // A mono float input that fails 50 ms after it starts streaming.
  failing.error_after_secs = 0.05;
  h.machine().audio().add_device(std::move(failing));
  start("failing");
  // Waits until the capture error is reported, so the device has halted before the measurement is
  // asked for.
  ASSERT_TRUE(eventually([&] { return h.call("take_capture_error").text != "null"; }));
  const auto started = std::chrono::steady_clock::now();
  // No audio arrives any more, so the 0.1 s measurement waits out its whole deadline before the
  // timeout error.
  const Reply r = h.call("run_noise_floor", R"({"seconds":0.1})");
  EXPECT_EQ(r.error_message(), "capture timed out before enough audio arrived");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 3s) << "seconds + 3 s";
}

}  // namespace
}  // namespace morlinex::testing
