/*
 * Checks the DSP helpers against hand-worked values: the Hann window, RMS level in dBFS with its
 * -120 floor, channel down-mixing, the half-overlapping averaged power spectrum, a tone's rise
 * over its neighbourhood, the A-weighting curve and the saturating float-to-index conversions.
 * Most tests run a table of cases through one assertion and stream the case name or parameter into
 * the failure message. A local sine generator supplies tones whose level and bin are known in
 * advance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "audio/dsp/helpers.h"

namespace morlinex::audio::dsp {
namespace {

// Each sample is amplitude·sin(2π·frequency·i/rate), worked in double and narrowed to float only
// at the end; at 1000 Hz and 48000 Hz one period spans 48 samples.
std::vector<float> sine(std::size_t n, double frequency, double rate, double amplitude = 1.0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return out;
}

TEST(HannWindow, IsSymmetricWithSinglePrecisionEnds) {
  EXPECT_TRUE(hann_window(0).empty());
  EXPECT_EQ(hann_window(1), std::vector<float>{1.0f});
  // The expected values follow sin²(πk/4) for k = 0 to 4: 0, 0.5, 1, 0.5, and then the square of
  // the float sine of π checked below.
  const std::vector<float> w = hann_window(5);
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[1], 0.5f);
  EXPECT_EQ(w[2], 1.0f);
  EXPECT_FLOAT_EQ(w[3], 0.5f);
  // sin of the single-precision π is not 0: the last value is tiny, not zero.
  const float s = std::sin(std::numbers::pi_v<float>);
  EXPECT_EQ(w[4], s * s);
  EXPECT_GT(w[4], 0.0f);
}

TEST(RmsDbfs, FloorsSilenceAndNaNAndMeasuresLevels) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    float expected;
    float tolerance;
  };
  // Expected levels are 20·log10 of the RMS: a full-scale sine has RMS 1/√2, giving -3.0103 dB,
  // and halving the amplitude takes off another 6.0206 dB to reach -9.0309; a ±1 square has RMS 1
  // and so exactly 0 dB.
  const std::vector<Case> cases = {
      {"empty", {}, -120.0f, 0.0f},
      {"zeros", std::vector<float>(64, 0.0f), -120.0f, 0.0f},
      {"1e-7 is -140 before the floor", std::vector<float>(64, 1e-7f), -120.0f, 0.0f},
      {"a NaN sample", {0.5f, NAN, 0.5f}, -120.0f, 0.0f},
      {"square at full scale", {1, -1, 1, -1}, 0.0f, 0.0f},
      {"full-scale sine", sine(48000, 1000, 48000), -3.0103f, 0.001f},
      {"half-scale sine", sine(48000, 1000, 48000, 0.5), -9.0309f, 0.001f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(rms_dbfs(c.samples), c.expected, c.tolerance) << c.name;
  }
}

TEST(MixToMono, AveragesWholeFramesOnly) {
  struct Case {
    std::vector<float> samples;
    std::uint16_t channels;
    std::vector<float> expected;
  };
  // A trailing partial frame is dropped: five samples in stereo give the means of (1,3) and (5,7)
  // and discard 9. A channel count of 0 passes samples through as for mono, and one sample in
  // stereo yields nothing.
  const std::vector<Case> cases = {
      {{1, 3, 5, 7, 9}, 2, {2, 6}},
      {{1, 3, 5, 7, 9}, 1, {1, 3, 5, 7, 9}},
      {{1, 3, 5, 7, 9}, 0, {1, 3, 5, 7, 9}},
      {{3, 6, 9, 1, 1, 1}, 3, {6, 1}},
      {{1}, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(mix_to_mono(c.samples, c.channels), c.expected) << c.channels;
}

TEST(AveragedPowerSpectrum, UsesWholeHalfOverlappingSegments) {
  constexpr std::size_t n = 4096;
  EXPECT_EQ(averaged_power_spectrum(std::vector<float>(n - 1, 0.5f), n), std::vector<float>(n / 2 + 1, 0.0f));

  // A tone for one segment, then silence: a second segment (from sample 2048) changes
  // the average, a partial one does not.
  std::vector<float> signal = sine(n, 1000, 48000);
  // Padding to 6144 makes room for exactly two segments with a hop of 2048, [0,4096) and
  // [2048,6144); cutting one sample off leaves only the first.
  signal.resize(6144, 0.0f);
  const auto one = averaged_power_spectrum(std::span(signal).first(n), n);
  EXPECT_EQ(averaged_power_spectrum(std::span(signal).first(6143), n), one);
  EXPECT_NE(averaged_power_spectrum(signal, n), one);
}

TEST(AveragedPowerSpectrum, BinsSumToTheMeanSquare) {
  constexpr std::size_t n = 4096;
  // Bin 85 exactly: 85 · 48000 / 4096 Hz.
  const std::vector<float> tone = sine(48000, 85.0 * 48000 / n, 48000);
  const auto p = averaged_power_spectrum(tone, n);
  ASSERT_EQ(p.size(), n / 2 + 1);
  EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 0.5, 0.005);
  EXPECT_EQ(std::max_element(p.begin(), p.end()) - p.begin(), 85);
}

TEST(ToneExcessDb, MeasuresATonesRiseOverTheMedianOfItsNeighbourhood) {
  constexpr std::size_t bins = 8193;
  constexpr float rate = 48000;
  const float bin_50_hz = 50.0f * 16384 / rate;  // 17.07: bin 17
  // 8193 bins is 16384/2 + 1, so each bin spans 48000/16384 ≈ 2.93 Hz. A frequency of 0 gives no
  // measurement, and a flat spectrum of ones or of zeros gives a rise of 0 dB.
  EXPECT_FALSE(tone_excess_db(std::vector<float>(bins, 1.0f), 0.0f, 48000));
  // The last four bins cannot hold a measurable tone.
  EXPECT_FALSE(tone_excess_db(std::vector<float>(bins, 1.0f), 8189.0f * rate / 16384, 48000));
  EXPECT_TRUE(tone_excess_db(std::vector<float>(bins, 1.0f), 8188.0f * rate / 16384, 48000));
  EXPECT_EQ(tone_excess_db(std::vector<float>(bins, 1.0f), 50.0f, 48000), 0.0f);
  EXPECT_EQ(tone_excess_db(std::vector<float>(bins, 0.0f), 50.0f, 48000), 0.0f);
  ASSERT_EQ(std::lround(bin_50_hz), 17);
  // The peak may sit one bin to either side of the rounded bin and is still found. A 1e-3 peak
  // over a 1e-6 floor is a power ratio of 1000, which is 10·log10(1000) = 30 dB.
  for (int offset : {-1, 0, 1}) {
    std::vector<float> spectrum(bins, 1e-6f);
    spectrum[static_cast<std::size_t>(17 + offset)] = 1e-3f;
    auto excess = tone_excess_db(spectrum, 50.0f, 48000);
    ASSERT_TRUE(excess) << offset;
    EXPECT_NEAR(*excess, 30.0f, 1e-4f) << offset;
  }
}

TEST(AWeighting, FollowsTheCurveOfTheStandard) {
  // The curve is 0 dB at 1 kHz. Zero, negative and NaN frequencies all return the -120 dB floor.
  EXPECT_NEAR(a_weighting_db(1000.0f), 0.0f, 0.001f);
  EXPECT_NEAR(a_weighting_db(100.0f), -19.14f, 0.01f);
  EXPECT_NEAR(a_weighting_db(10000.0f), -2.49f, 0.01f);
  EXPECT_NEAR(a_weighting_db(20.0f), -50.39f, 0.01f);
  EXPECT_EQ(a_weighting_db(0.0f), -120.0f);
  EXPECT_EQ(a_weighting_db(-5.0f), -120.0f);
  EXPECT_EQ(a_weighting_db(NAN), -120.0f);

  // IEC 61672-1 Table 3: one value per one-third-octave band, 10 Hz to 20 kHz, given at
  // the exact band frequencies 1000 · 10^(n/10) Hz (the labels 20, 31.5 ... round them).
  const float table[] = {-70.4f, -63.4f, -56.7f, -50.5f, -44.7f, -39.4f, -34.6f, -30.2f, -26.2f, -22.5f,  -19.1f, -16.1f,
                         -13.4f, -10.9f, -8.6f,  -6.6f,  -4.8f,  -3.2f,  -1.9f,  -0.8f,  0.0f,   0.6f,    1.0f,   1.2f,
                         1.3f,   1.2f,   1.0f,   0.5f,   -0.1f,  -1.1f,  -2.5f,  -4.3f,  -6.6f,  -9.3f};
  for (int k = 0; k < 34; ++k) {
    // k = 0 gives 10 Hz, k = 20 gives 1000 Hz and k = 33 about 19953 Hz, so the 34 entries cover
    // the whole table, each within 0.1 dB.
    const int n = k - 20;
    const float frequency = static_cast<float>(1000.0 * std::pow(10.0, n / 10.0));
    EXPECT_NEAR(a_weighting_db(frequency), table[k], 0.1f) << frequency << " Hz";
  }
}

TEST(IndexConversions, SaturateAndRoundHalfAwayFromZero) {
  // Halves round away from zero, so 2.5 gives 3 rather than the even 2. Negatives and NaN clamp to
  // 0, and infinity clamps to the largest size_t.
  EXPECT_EQ(round_to_index(0.5f), 1u);
  EXPECT_EQ(round_to_index(0.49f), 0u);
  EXPECT_EQ(round_to_index(2.5f), 3u);
  EXPECT_EQ(round_to_index(-3.0f), 0u);
  EXPECT_EQ(round_to_index(NAN), 0u);
  EXPECT_EQ(round_to_index(INFINITY), std::numeric_limits<std::size_t>::max());
  // Truncation drops even a .97 fraction, and the count drops a fraction a hair below 441. 2^64 as
  // a double lies just past the uint64 range and saturates to its maximum.
  EXPECT_EQ(truncate_to_index(14699.97f), 14699u);
  EXPECT_EQ(truncate_to_index(1e30f), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(saturating_count(440.9999999999964), 440u);
  EXPECT_EQ(saturating_count(-0.5), 0u);
  EXPECT_EQ(saturating_count(NAN), 0u);
  EXPECT_EQ(saturating_count(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace morlinex::audio::dsp
