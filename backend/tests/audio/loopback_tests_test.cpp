// The frequency sweep and the round-trip latency: the click train, the cross-correlation
// search, the analyses, and both tests through simulated loopbacks of known delay and
// low-pass.

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <numbers>

#include "audio/dsp/correlation.h"
#include "audio/engine/test_capture.h"
#include "audio/measure/loopback_tests.h"
#include "audio/recorder/click_burst.h"
#include "audio_support.h"
#include "support/harness.h"
#include "support/sanitizers.h"

namespace morlinex::testing {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;
using namespace std::chrono_literals;

// --- the click train -------------------------------------------------------------------

TEST(ClickBurst, FiveClicksAtFortyEightKilohertz) {
  // 5 clicks 19200 samples apart plus one 48-sample click make 96048 samples, so the train ends
  // with a full spacing of silence after the last click.
  const std::vector<float> train = audio::recorder::click_burst(5, 48000);
  ASSERT_EQ(train.size(), 96048u);
  const float second = 0.8f * (47.0f / 48.0f) * std::sin(2.0f * std::numbers::pi_v<float> / 24.0f);
  // Each click starts at i·19200 with a zero sample, its sample 1 equals second within 1e-6, and
  // sample 48 is already past the click.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(train[i * 19200], 0.0f) << i;
    EXPECT_NEAR(train[i * 19200 + 1], second, 1e-6f) << i;
    EXPECT_EQ(train[i * 19200 + 48], 0.0f) << "silence after the 48-sample click";
  }
  // Every sample from the end of the fifth click to the end of the train is zero.
  for (std::size_t k = 4 * 19200 + 48; k < train.size(); ++k) ASSERT_EQ(train[k], 0.0f) << k;
}

TEST(ClickBurst, ClicksLastAMillisecondButNoFewerThanEightSamples) {
  struct Case {
    std::uint32_t rate;
    std::size_t spacing, length;
  };
  // The spacing is 0.4 s of samples (19200 at 48 kHz, 2800 at 7 kHz). The length is rate/1000
  // truncated, with a floor of 8 samples: 44100 gives 44, and 7000 gives 7 → 8.
  for (const Case c : {Case{48000, 19200, 48}, Case{44100, 17640, 44}, Case{8000, 3200, 8}, Case{7000, 2800, 8},
                       Case{192000, 76800, 192}}) {
    EXPECT_EQ(audio::recorder::click_spacing(c.rate), c.spacing) << c.rate;
    EXPECT_EQ(audio::recorder::click_length(c.rate), c.length) << c.rate;
    // A burst of n clicks is n·spacing + length samples long.
    EXPECT_EQ(audio::recorder::click_burst(2, c.rate).size(), 2 * c.spacing + c.length) << c.rate;
  }
}

// --- the correlation search -------------------------------------------------------------

TEST(BestNccLag, FindsAScaledCopyOfTheTemplate) {
  const std::vector<float> click = audio::recorder::click_shape(48000);
  std::vector<float> signal(200, 0.0f);
  // A copy of the 48 kHz click scaled by 0.25, placed at offset 7 in 200 zeros.
  for (std::size_t m = 0; m < click.size(); ++m) signal[7 + m] = 0.25f * click[m];
  // The normalized cross-correlation ignores scale, so lag 7 scores exactly 1.
  const auto match = audio::dsp::best_ncc_lag(signal, click, 1000);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->lag, 7u);
  EXPECT_FLOAT_EQ(match->score, 1.0f);
  // With a maximum lag of 5, lags 0 to 5 are tried, and 5, the one nearest the copy, wins.
  EXPECT_EQ(audio::dsp::best_ncc_lag(signal, click, 5)->lag, 5u) << "no lag beyond the maximum";
}

TEST(BestNccLag, GivesNothingOrMinusInfinityWhereNothingCanMatch) {
  const std::vector<float> templ = {1.0f, -1.0f};
  // On silence every window has no energy and each lag is skipped: a result still comes back,
  // holding lag 0 and a score of −∞.
  const auto on_silence = audio::dsp::best_ncc_lag(std::vector<float>(50, 0.0f), templ, 100);
  ASSERT_TRUE(on_silence);
  EXPECT_EQ(on_silence->lag, 0u);
  EXPECT_EQ(on_silence->score, -std::numeric_limits<float>::infinity()) << "every lag skipped";
  // A signal no longer than the template, or an all-zero template, yields no result at all.
  EXPECT_FALSE(audio::dsp::best_ncc_lag(std::vector<float>{1.0f, 2.0f}, templ, 100)) << "not longer";
  EXPECT_FALSE(audio::dsp::best_ncc_lag(std::vector<float>(50, 1.0f), std::vector<float>{0.0f, 0.0f}, 100));
}

TEST(BestNccLag, ATieKeepsTheEarliestLag) {
  const std::vector<float> signal = {0, 1, 0, 0, 1, 0, 0};
  // The template {1,0} matches at lag 1 and at lag 4 with the same score, and the earlier lag is
  // kept.
  const auto match = audio::dsp::best_ncc_lag(signal, std::vector<float>{1.0f, 0.0f}, 10);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->lag, 1u);
}

// --- the analyses ------------------------------------------------------------------------

TEST(LatencyResult, TheMedianIsTheUpperMiddleDelay) {
  // The median is the element at index n/2 of the sorted delays: {10,11,12} gives 11 and {10,12}
  // gives 12. per_click_ms keeps the order in which the clicks came.
  const auto three = audio::latency_result({12.0f, 10.0f, 11.0f});
  ASSERT_TRUE(three);
  EXPECT_EQ(three->round_trip_ms, 11.0f);
  EXPECT_EQ(three->clicks_detected, 3u);
  EXPECT_EQ(three->per_click_ms, (std::vector<float>{12.0f, 10.0f, 11.0f})) << "in the order of the clicks";
  EXPECT_EQ(audio::latency_result({10.0f, 12.0f})->round_trip_ms, 12.0f);
  const auto none = audio::latency_result({});
  ASSERT_FALSE(none);
  // Finding no delays is a Device error, not an empty result.
  EXPECT_EQ(none.error(), (AppError{ErrorCode::Device,
                                    "no clicks were detected \u2014 check the output volume and that speakers are used"}));
}

TEST(LatencyResult, EachClickIsFoundInItsOwnWindow) {
  const std::uint32_t rate = 8000;
  const std::vector<float> click = audio::recorder::click_shape(rate);
  std::vector<float> mono(20000, 0.0f);
  // At 8 kHz a click is 8 samples and the windows are 3200 apart, so delays of up to 3192 keep
  // each click inside its window.
  const std::size_t delays[] = {80, 0, 1200, 3000};  // in samples, up to 3,200 − 8
  for (std::size_t i = 0; i < 4; ++i) {
    // Window i gets the click, scaled by 0.3, added at i·3200 + delay.
    for (std::size_t m = 0; m < click.size(); ++m) mono[i * 3200 + delays[i] + m] += 0.3f * click[m];
  }
  // The fifth window is silent; as stereo, the mix halves nothing.
  std::vector<float> stereo;
  // Duplicating each sample into two channels exercises the mix; equal channels mix to the same
  // values.
  for (float v : mono) stereo.insert(stereo.end(), {v, v});
  // Delays in ms are samples/8: 80 → 10, 0 → 0, 1200 → 150 and 3000 → 375. The silent fifth window
  // reports nothing, so four values come back.
  EXPECT_EQ(audio::click_delays_ms(stereo, 2, rate), (std::vector<float>{10.0f, 0.0f, 150.0f, 375.0f}));
  // Empty input gives no delays.
  EXPECT_EQ(audio::click_delays_ms({}, 1, rate), std::vector<float>{});
}

TEST(LatencyResult, AClickCountsOnlyWhenItStandsOutOfItsWindow) {
  // Five windows of white noise (uniform, seeded), an optional 440 Hz tone, and a click
  // 25 ms into each window at the given gain: noise and tone alone match the click's
  // shape above 0.5 often enough, but never stand out in level.
  struct Case {
    const char* what;
    std::uint32_t rate;
    float noise, tone, click;
    std::size_t found;
  };
  // found is the number of windows that must report a click; where clicks are present, each must
  // sit at 25 ms.
  const Case cases[] = {
      {"faint noise alone", 48000, 0.0001f, 0.0f, 0.0f, 0},
      {"loud noise alone", 48000, 0.01f, 0.0f, 0.0f, 0},
      {"noise alone at 8 kHz (8-sample clicks)", 8000, 0.01f, 0.0f, 0.0f, 0},
      {"a hum and noise alone", 48000, 0.0005f, 0.1f, 0.0f, 0},
      {"quiet clicks over faint noise", 48000, 0.001f, 0.0f, 0.05f, 5},
      {"clicks over a loud hum", 48000, 0.0005f, 0.1f, 0.3f, 5},
      {"clicks drowned in noise", 48000, 0.01f, 0.0f, 0.01f, 0},
  };
  for (const Case& c : cases) {
    // Four seeds per case, so no single noise pattern decides the result.
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      const std::vector<float> click = audio::recorder::click_shape(c.rate);
      const std::size_t spacing = audio::recorder::click_spacing(c.rate);
      // rate/40 samples is 25 ms at any rate.
      const std::size_t delay = c.rate / 40;
      // 2.5 s holds all five 0.4 s windows, with room past the last click.
      std::vector<float> mono(static_cast<std::size_t>(2.5 * c.rate));
      // The state starts from the seed times a fixed constant and then steps as a 64-bit linear
      // congruential generator, so each seed repeats exactly.
      std::uint64_t state = seed * 0x9E3779B97F4A7C15ull;
      for (std::size_t k = 0; k < mono.size(); ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits divided by 2^53 give u in [0, 1), which is mapped to noise between
        // −noise and noise.
        const double u = static_cast<double>(state >> 11) * 0x1p-53;
        mono[k] = static_cast<float>(c.noise * (2.0 * u - 1.0) +
                                     c.tone * std::sin(2.0 * std::numbers::pi * 440.0 * (k + seed * 7) / c.rate));
      }
      for (std::size_t i = 0; i < 5; ++i) {
        // Each click lands 25 ms into window i, at i·spacing + delay.
        for (std::size_t m = 0; m < click.size(); ++m) mono[i * spacing + delay + m] += c.click * click[m];
      }
      const std::vector<float> delays = audio::click_delays_ms(mono, 1, c.rate);
      EXPECT_EQ(delays.size(), c.found) << c.what << ", seed " << seed;
      // Exactly 25 ms means the lag found is exactly rate/40 samples.
      for (float d : delays) EXPECT_FLOAT_EQ(d, 25.0f) << c.what << ", seed " << seed;
    }
  }
}

TEST(SweepAnalysis, FrequenciesRunFromTwentyHertzToTheUpperLimit) {
  const std::vector<float> silence(8192, 0.0f);
  // 8192 zero samples, mono, at 48 kHz.
  const auto at48 = audio::analyse_sweep(silence, 1, 48000);
  ASSERT_EQ(at48.freqs_hz.size(), 64u);
  EXPECT_EQ(at48.freqs_hz.front(), 20.0f);
  // The top point is 20 kHz at 48 kHz, but 16 kHz, the Nyquist frequency, at 32 kHz.
  EXPECT_NEAR(at48.freqs_hz.back(), 20000.0f, 0.01f);
  EXPECT_TRUE(std::is_sorted(at48.freqs_hz.begin(), at48.freqs_hz.end()));
  // All silent points are equal, so relative to the highest they all read 0 dB.
  EXPECT_EQ(at48.magnitudes_db, std::vector<float>(64, 0.0f)) << "silence sits at the floor everywhere";
  EXPECT_EQ(at48.note, "Room + speaker + mic combined \u2014 not a calibrated measurement.");
  EXPECT_NEAR(audio::analyse_sweep(silence, 1, 32000).freqs_hz.back(), 16000.0f, 0.01f);
}

TEST(SweepAnalysis, LevelsAreRelativeToTheHighestPoint) {
  // A 1 kHz tone: the point nearest 1 kHz is the highest, far points lie far below.
  std::vector<float> tone(48000);
  for (std::size_t k = 0; k < tone.size(); ++k) {
    // One second of a 0.5 sine at 1 kHz.
    tone[k] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * k / 48000.0));
  }
  const auto result = audio::analyse_sweep(tone, 1, 48000);
  const auto top = std::max_element(result.magnitudes_db.begin(), result.magnitudes_db.end());
  // Levels are relative to the highest point, which reads exactly 0.
  EXPECT_EQ(*top, 0.0f);
  // The highest point lies within 60 Hz of 1 kHz.
  EXPECT_NEAR(result.freqs_hz[static_cast<std::size_t>(top - result.magnitudes_db.begin())], 1000.0f, 60.0f);
  // The 20 Hz point and the top point lie more than 60 dB below it.
  EXPECT_LT(result.magnitudes_db.front(), -60.0f);
  EXPECT_LT(result.magnitudes_db.back(), -60.0f);
}

TEST(SweepSignal, SweepsFromTwentyHertzAtHalfScale) {
  // One second at 48 kHz gives 48000 samples, starting at 0 and never above 0.5.
  const std::vector<float> sweep = audio::sweep_signal(1.0f, 48000);
  ASSERT_EQ(sweep.size(), 48000u);
  EXPECT_EQ(sweep[0], 0.0f);
  EXPECT_LE(*std::max_element(sweep.begin(), sweep.end()), 0.5f);
  // The sample count truncates: 0.33333·44100 = 14699.85 → 14699.
  EXPECT_EQ(audio::sweep_signal(0.33333f, 44100).size(), 14699u);
  // Zero crossings of the first 50 ms: a little above 20 Hz, about two per cycle.
  int crossings = 0;
  // Counts sign changes between neighbouring samples in the first 2400 samples; one 20 Hz cycle
  // lasts 50 ms, and the upper bound of 4 leaves room for the rising frequency.
  for (std::size_t k = 1; k < 2400; ++k) crossings += (sweep[k - 1] < 0) != (sweep[k] < 0);
  EXPECT_GE(crossings, 2);
  EXPECT_LE(crossings, 4);
}

// --- the commands through simulated loopbacks -----------------------------------------

class LoopbackTests : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& sim = h.machine().audio();
    // Starts from an empty simulated machine, so only the devices below exist.
    sim.clear();
    // The only input, mono 48 kHz float, which every loopback feeds.
    sim.add_device(sim_input("mic", StreamConfig{48000, 1, SampleFormat::F32}, {}, "Loopback Mic"));
    sim.add_device(sim_output("cable", StreamConfig{48000, 2, SampleFormat::F32}, "Cable"));
    sim.add_device(sim_output("filtered", StreamConfig{44100, 2, SampleFormat::I16}, "Filtered"));
    sim.add_device(sim_output("muted", StreamConfig{48000, 2, SampleFormat::F32}, "Muted"));
    sim.set_default_input("mic");
    sim.set_default_output("cable");
    // Loopback fields are output, input, delay in seconds, gain and an optional low-pass corner in
    // Hz; cable returns after 37 ms at half gain.
    sim.add_loopback({"cable", "mic", 0.037, 0.5f, std::nullopt});
    // filtered runs at 44.1 kHz 16-bit and returns after 5 ms at full gain through a 1 kHz
    // low-pass.
    sim.add_loopback({"filtered", "mic", 0.005, 1.0f, 1000.0f});
    // muted reaches the mic with a gain of 0.
    sim.add_loopback({"muted", "mic", 0.010, 0.0f, std::nullopt});
    sim.add_device(sim_output("quiet", StreamConfig{48000, 2, SampleFormat::F32}, "Quiet"));
    // quiet has the same 37 ms delay as cable but a tenth of its gain.
    sim.add_loopback({"quiet", "mic", 0.037, 0.05f, std::nullopt});
    // unheard has no loopback, so nothing it plays reaches the mic.
    sim.add_device(sim_output("unheard", StreamConfig{48000, 2, SampleFormat::F32}, "Unheard"));
  }

  /// The microphone hears white noise of this amplitude (and the loopbacks) from the next capture on.
  void hear_noise(float amplitude, std::uint64_t seed) {
    platform::sim::SimSignal noise;
    noise.noise_amplitude = amplitude;
    noise.noise_seed = seed;
    h.machine().audio().set_signal("mic", noise);
  }

  Reply start_capture() {
    // A shared capture on mic with a 4096-point FFT.
    return h.call("start_capture", R"({"deviceId":"mic","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})");
  }
  // Counts of output streams built and still open, used to show whether playback started and
  // whether it ended.
  platform::sim::SimStreamCounts counts() { return h.machine().audio().stream_counts(); }

  CommandHarness h;
};

TEST_F(LoopbackTests, NeedARunningCaptureAndPlayNothingWithout) {
  // Both loopback commands, given the default output, must refuse before building any output
  // stream.
  for (const auto& [command, args] : {std::pair{"run_frequency_sweep", R"({"outputId":"","seconds":1})"},
                                      std::pair{"run_round_trip_latency", R"({"outputId":""})"}}) {
    const Reply r = h.call(command, args);
    EXPECT_EQ(r.error_code(), "INVALID_INPUT") << command;
    EXPECT_EQ(r.error_message(), "start capture first") << command;
  }
  // No output stream was ever built, so nothing played.
  EXPECT_EQ(counts().outputs_built, 0);
}

TEST_F(LoopbackTests, SweepDurationIsCheckedFirst) {
  // Each duration outside (0, 20] fails, and this check comes before the one for a missing
  // capture.
  for (const char* seconds : {"20.5", "0", "-1"}) {
    const Reply r = h.call("run_frequency_sweep", std::string(R"({"outputId":"","seconds":)") + seconds + "}");
    EXPECT_EQ(r.error_message(), "duration must be between 0 and 20 seconds") << seconds;
  }
  // Exactly 20 s passes the sweep's limit.
  EXPECT_TRUE(audio::check_test_duration(20.0f, audio::sweep_max_secs));
}

/// Five clicks that agree within a millisecond, each `link_ms` late plus the capture's
/// own lag: the time from the start of playback to the first sample of the capture. That
/// is up to a tick and a device block, and what waits in the capture's ring since its
/// start, which grows on a loaded machine; `bounded` checks it on an unloaded one.
void expect_five_clicks_after(const Reply& r, double link_ms, bool bounded) {
  // Besides the count, the five delays must agree within 1 ms of each other.
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.value.find("clicksDetected")->as_number().f, 5.0);
  const auto& per_click = r.value.find("perClickMs")->items();
  ASSERT_EQ(per_click.size(), 5u);
  // The starting values are wider than any delay, so the first value sets both bounds.
  double lowest = 1e9, highest = -1e9;
  for (const auto& d : per_click) {
    lowest = std::min(lowest, d.as_number().f);
    highest = std::max(highest, d.as_number().f);
  }
  EXPECT_LE(highest - lowest, 1.0) << r.text;
  const double round_trip = r.value.find("roundTripMs")->as_number().f;
  // The round trip can never be shorter than the loopback's own delay.
  EXPECT_GE(round_trip, link_ms) << r.text;
  // The upper bound is checked only on an unloaded, unsanitized build, where the capture's own lag
  // stays small.
  if (bounded && !sanitized_build) {
    // The allowance in ms above the link delay for the capture's own lag.
    EXPECT_LE(round_trip, link_ms + 16.7 + 10.0 + 25.0) << r.text;
  }
}

TEST_F(LoopbackTests, LatencyFindsFiveClicksThroughAKnownDelay) {
  // The first capture of a process carries the backlog of its slower start, so measure
  // on a second, fresh one.
  ASSERT_TRUE(start_capture().ok());
  ASSERT_TRUE(h.call("stop_capture").ok());
  ASSERT_TRUE(start_capture().ok());
  // cable's loopback is 37 ms.
  expect_five_clicks_after(h.call("run_round_trip_latency", R"({"outputId":"cable"})"), 37.0, /*bounded=*/true);
  EXPECT_EQ(counts().open_outputs, 0) << "the test's playback was stopped and joined";
  std::scoped_lock lock(h.state().player.lock);
  EXPECT_FALSE(h.state().player.worker.has_value()) << "the player slot is not the test's";
}

TEST_F(LoopbackTests, LatencyFindsQuietClicksOverMicrophoneNoise) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    // The noise must be set before a capture starts; then, as above, the first capture is stopped
    // and a fresh one measures.
    hear_noise(0.001f, seed);
    ASSERT_TRUE(start_capture().ok());
    ASSERT_TRUE(h.call("stop_capture").ok());
    ASSERT_TRUE(start_capture().ok());
    SCOPED_TRACE("seed " + std::to_string(seed));
    // At a gain of 0.05 over noise of 0.001 the clicks are still found, but the round trip is left
    // unbounded.
    expect_five_clicks_after(h.call("run_round_trip_latency", R"({"outputId":"quiet"})"), 37.0, /*bounded=*/false);
    // Stopping here lets the next seed's noise take effect on a new capture.
    ASSERT_TRUE(h.call("stop_capture").ok());
  }
}

TEST_F(LoopbackTests, LatencyFindsNoClickInMicrophoneNoiseAlone) {
  // A muted output (gain 0) or one the microphone does not hear at all: the noise matches
  // the click's shape somewhere in most windows, but no match stands out of it.
  struct Case {
    const char* output;
    float noise;
  };
  // muted under faint and under loud noise, and unheard with no loopback at all; two seeds each.
  for (const Case c : {Case{"muted", 0.0001f}, Case{"muted", 0.01f}, Case{"unheard", 0.001f}}) {
    for (std::uint64_t seed = 1; seed <= 2; ++seed) {
      hear_noise(c.noise, seed);
      ASSERT_TRUE(start_capture().ok());
      // Each case must fail with the Device error and leave no output open.
      const Reply r = h.call("run_round_trip_latency", std::string(R"({"outputId":")") + c.output + "\"}");
      EXPECT_EQ(r.error_code(), "DEVICE") << c.output << " " << c.noise << " seed " << seed << ": " << r.text;
      EXPECT_EQ(r.error_message(), "no clicks were detected \u2014 check the output volume and that speakers are used");
      EXPECT_EQ(counts().open_outputs, 0);
      ASSERT_TRUE(h.call("stop_capture").ok());
    }
  }
}

TEST_F(LoopbackTests, LatencyThroughAMutedOutputFindsNoClick) {
  // Without added noise, the muted output also yields no click.
  ASSERT_TRUE(start_capture().ok());
  const Reply r = h.call("run_round_trip_latency", R"({"outputId":"muted"})");
  EXPECT_EQ(r.error_code(), "DEVICE");
  EXPECT_EQ(r.error_message(), "no clicks were detected \u2014 check the output volume and that speakers are used");
  EXPECT_EQ(counts().open_outputs, 0);
}

/// The level of a sweep's curve at the analysis frequency nearest `hz`.
double level_near(const json::Value& sweep, double hz) {
  const auto& freqs = sweep.find("freqsHz")->items();
  const auto& levels = sweep.find("magnitudesDb")->items();
  std::size_t best = 0;
  // Keeps the index of the frequency nearest hz; on a tie the earlier index stays.
  for (std::size_t j = 0; j < freqs.size(); ++j) {
    if (std::fabs(freqs[j].as_number().f - hz) < std::fabs(freqs[best].as_number().f - hz)) best = j;
  }
  return levels[best].as_number().f;
}

TEST_F(LoopbackTests, SweepThroughALowPassFallsAboveTheCorner) {
  ASSERT_TRUE(start_capture().ok());
  // A 3 s sweep through the 1 kHz low-pass at 44.1 kHz.
  const Reply filtered = h.call("run_frequency_sweep", R"({"outputId":"filtered","seconds":3})");
  ASSERT_TRUE(filtered.ok()) << filtered.text;
  // The sweep's playback is closed before the reply arrives.
  EXPECT_EQ(counts().open_outputs, 0);
  // The same sweep over the plain cable is the reference.
  const Reply plain = h.call("run_frequency_sweep", R"({"outputId":"cable","seconds":3})");
  ASSERT_TRUE(plain.ok()) << plain.text;
  for (const Reply* r : {&filtered, &plain}) {
    EXPECT_EQ(r->value.find("freqsHz")->items().size(), 64u);
    ASSERT_EQ(r->value.find("magnitudesDb")->items().size(), 64u);
    // Every level is at most 0 dB, being relative to the curve's highest point.
    for (const auto& level : r->value.find("magnitudesDb")->items()) EXPECT_LE(level.as_number().f, 0.0);
  }
  // A one-pole low-pass at 1 kHz: flat below the corner, falling ever faster above it.
  EXPECT_GT(level_near(filtered.value, 300), level_near(filtered.value, 2000) + 3.0) << filtered.text;
  EXPECT_GT(level_near(filtered.value, 2000), level_near(filtered.value, 8000) + 6.0) << filtered.text;
  EXPECT_GT(level_near(filtered.value, 8000), level_near(filtered.value, 16000) + 3.0) << filtered.text;
  // Beside the plain cable (whose sweep carries less energy per band as it rises), the
  // filter alone takes about 17 dB at 8 kHz and almost nothing at 300 Hz.
  const auto filter_loss = [&](double hz) { return level_near(plain.value, hz) - level_near(filtered.value, hz); };
  // The filter must take at least 10 dB more at 8 kHz than at 300 Hz.
  EXPECT_GT(filter_loss(8000) - filter_loss(300), 10.0) << filtered.text << "\n" << plain.text;
}

TEST_F(LoopbackTests, AStoppedCaptureEndsTheTestAndItsPlayback) {
  ASSERT_TRUE(start_capture().ok());
  // An empty outputId selects the default output, cable; the latency test runs on another thread.
  auto latency = std::async(std::launch::async, [&] { return h.call("run_round_trip_latency", R"({"outputId":""})"); });
  // Takes the engine lock before the capture's state lock and waits until the test's request is
  // pending.
  ASSERT_TRUE(eventually([&] {
    std::scoped_lock lock(h.state().engine.lock);
    std::scoped_lock state_lock(h.state().engine.capture->state().lock);
    return h.state().engine.capture->state().state.pending.has_value();
  })) << "the test waits for its audio";
  EXPECT_EQ(counts().open_outputs, 1) << "while its clicks play";
  // Stopping the capture ends the wait with the timeout error, and the click stream is stopped and
  // joined before that reply comes back.
  ASSERT_TRUE(h.call("stop_capture").ok());
  const Reply r = latency.get();
  EXPECT_EQ(r.error_code(), "DEVICE");
  EXPECT_EQ(r.error_message(), "capture timed out before enough audio arrived");
  EXPECT_EQ(counts().open_outputs, 0) << "stopped and joined before the answer";
}

TEST_F(LoopbackTests, APlaybackThatCannotStartIsTheTestsFailure) {
  ASSERT_TRUE(start_capture().ok());
  auto broken = sim_output("broken", StreamConfig{48000, 2, SampleFormat::F32});
  // An output whose stream fails to build with this message.
  broken.fail_build = "The endpoint is in use. (0x8889000A)";
  h.machine().audio().add_device(broken);
  const Reply r = h.call("run_frequency_sweep", R"({"outputId":"broken","seconds":1})");
  EXPECT_EQ(r.error_code(), "DEVICE");
  // The build error comes back with "open playback stream: " in front of it.
  EXPECT_EQ(r.error_message(), "open playback stream: The endpoint is in use. (0x8889000A)");
}

}  // namespace
}  // namespace morlinex::testing
