/*
 * Tests the gamepad analyses (stick drift, stick circularity, trigger range and stuck buttons),
 * first as plain functions and then as commands that take JSON arguments. Many cases compare the
 * exact JSON text, which fixes key order, the trailing ".0" on doubles, plain integers for counts
 * and null for values that are not finite. Edge inputs are checked throughout: no samples,
 * single-precision rounding, negative zero, NaN and infinity. The command tests check which
 * argument shapes are accepted, and that each malformed shape gives the shell's argument error
 * rather than an analysis result.
 */
#include "gamepad/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "json/write.h"
#include "support/harness.h"

namespace morlinex::gamepad {
namespace {

using morlinex::testing::CommandHarness;
using morlinex::testing::Reply;

// NaN and infinity are passed in as inputs to check how the ratings, clamps and null output deal
// with values that are not finite.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// --- drift -------------------------------------------------------------------------------

TEST(DriftAnalysis, NoSamplesGiveAllZeroAndNone) {
  // With an empty input every figure is zero and the rating is "none". Doubles are written with
  // ".0", while recommendedDeadzonePct and sampleCount are written as integers.
  EXPECT_EQ(json::to_json_text(analyze_drift({})).json,
            R"({"offsetX":0.0,"offsetY":0.0,"magnitudePct":0.0,"noiseXPct":0.0,"noiseYPct":0.0,"noisePct":0.0,)"
            R"("recommendedDeadzonePct":0,"rating":"none","sampleCount":0})");
}

// With a single sample the offset is the sample itself (50 %) and there is no spread, so the
// deadzone is 3 × 0 + 50 = 50, which is also the cap. A magnitude of 50 is above 8, so the rating
// is severe.
TEST(DriftAnalysis, OneOffCentreSampleIsSevereWithTheFullDeadzone) {
  const std::vector<StickSample> samples = {{0.5f, 0.0f}};
  EXPECT_EQ(json::to_json_text(analyze_drift(samples)).json,
            R"({"offsetX":0.5,"offsetY":0.0,"magnitudePct":50.0,"noiseXPct":0.0,"noiseYPct":0.0,"noisePct":0.0,)"
            R"("recommendedDeadzonePct":50,"rating":"severe","sampleCount":1})");
}

TEST(DriftAnalysis, SinglePrecisionHundredthStaysBelowOnePercent) {
  // 0.01 as f32 lies just below 0.01, so the magnitude is just under 1 %.
  const std::vector<StickSample> samples(3, StickSample{0.01f, 0.0f});
  // The magnitude is a hair under 1, so the rating stays below the 1.0 "minor" threshold. The
  // deadzone still rounds up to 1, because the value is more than 0.000001 below 1 and so is not
  // treated as a whole number.
  const StickDrift d = analyze_drift(samples);
  EXPECT_LT(d.magnitude_pct, 1.0);
  EXPECT_GT(d.magnitude_pct, 0.99999);
  EXPECT_EQ(d.rating, DriftRating::None);
  EXPECT_EQ(d.recommended_deadzone_pct, 1u);
  EXPECT_EQ(d.sample_count, 3u);
}

TEST(DriftAnalysis, VarianceIsThePopulationVariance) {
  const std::vector<StickSample> samples = {{0.0f, 0.0f}, {0.5f, 0.0f}};
  // The offset is the mean: (0 + 0.5) / 2 = 0.25. The noise is the population deviation: each
  // sample is 0.25 from the mean, the variance is 0.0625, and the deviation is 25 %. With no y
  // noise, the combined noise equals the x noise.
  const StickDrift d = analyze_drift(samples);
  EXPECT_EQ(d.offset_x, 0.25);
  EXPECT_EQ(d.noise_x_pct, 25.0);  // sqrt(0.0625); dividing by n - 1 would give 35.36
  EXPECT_EQ(d.noise_y_pct, 0.0);
  EXPECT_EQ(d.noise_pct, 25.0);
  EXPECT_EQ(d.recommended_deadzone_pct, 50u);  // 3 x 25 + 25 = 100, capped
}

TEST(DriftAnalysis, NegativeZeroSamplesKeepANegativeZeroOffset) {
  // The mean of negative zeros keeps its sign, and the writer prints it as -0.0. The first 28
  // characters end partway through offsetY, so for that key only the "-0" prefix is checked.
  const std::vector<StickSample> samples = {{-0.0f, -0.0f}, {-0.0f, -0.0f}};
  const StickDrift d = analyze_drift(samples);
  EXPECT_TRUE(std::signbit(d.offset_x));
  EXPECT_TRUE(std::signbit(d.offset_y));
  EXPECT_EQ(json::to_json_text(d).json.substr(0, 28), R"({"offsetX":-0.0,"offsetY":-0)");
}

TEST(DriftAnalysis, RatingThresholds) {
  struct Case {
    double magnitude;
    DriftRating expected;
  };
  // The cases fix the bands. Below 1 is none, 1 to 3 inclusive is minor, above 3 up to 8 inclusive
  // is moderate, and above 8 is severe. NaN and infinity fall through to severe.
  const Case cases[] = {
      {0.0, DriftRating::None},     {0.999, DriftRating::None},  {1.0, DriftRating::Minor},
      {3.0, DriftRating::Minor},    {3.0001, DriftRating::Moderate}, {8.0, DriftRating::Moderate},
      {8.0001, DriftRating::Severe}, {nan, DriftRating::Severe},  {inf, DriftRating::Severe},
  };
  for (const Case& c : cases) EXPECT_EQ(drift_rating(c.magnitude), c.expected) << c.magnitude;
}

TEST(DriftAnalysis, RecommendedDeadzone) {
  struct Case {
    double magnitude;
    double noise;
    std::uint32_t expected;
  };
  // The cases show the rule: magnitude + 3 × noise, less a 0.000001 guard, rounded up and held
  // between 0 and 50. For example, 2.00001 minus the guard is 2.000009, which rounds up to 3. NaN
  // gives 0.
  const Case cases[] = {
      {2.0, 0.0, 2},          // a whole number stays
      {2.0000005, 0.0, 2},    // within the 0.000001 guard of a whole number
      {2.00001, 0.0, 3},      // beyond it
      {0.5, 0.5, 2},          // 3 x 0.5 + 0.5
      {0.0, 0.0, 0},          // below zero after the guard
      {10.0, 100.0, 50},      // capped
      {inf, 0.0, 50},         // saturates, then capped
      {nan, 0.0, 0},          // not a number counts as 0
      {-5.0, 0.0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recommended_deadzone(c.magnitude, c.noise), c.expected) << c.magnitude << " " << c.noise;
  }
}

// --- circularity ------------------------------------------------------------------------------

const std::vector<StickSample> four_axis_points = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};

// There are 72 five-degree sectors, so a quarter turn is 90 / 5 = 18 sectors and the axis points
// land in sectors 0, 18, 36 and 54. Each sector holds a reach of 1.0, which gives 100 % reach and
// no error.
TEST(CircularityAnalysis, FourAxisPointsFillTheirSectorsExactly) {
  const Circularity c = analyze_circularity(four_axis_points);
  EXPECT_EQ(c.filled_sectors, 4u);
  EXPECT_EQ(c.avg_error_pct, 0.0);
  EXPECT_EQ(c.max_reach_pct, 100.0);
  EXPECT_EQ(c.min_reach_pct, 100.0);
  EXPECT_EQ(c.outer_deadzone_pct, 0.0);
  ASSERT_EQ(c.sectors.size(), CIRCULARITY_SECTORS);
  for (std::size_t k = 0; k < CIRCULARITY_SECTORS; ++k) {
    EXPECT_EQ(c.sectors[k], (k == 0 || k == 18 || k == 36 || k == 54) ? 1.0 : 0.0) << k;
  }
}

TEST(CircularityAnalysis, OvershootOnOneAxisRaisesItsSectorAndTheReach) {
  std::vector<StickSample> samples = four_axis_points;
  samples.push_back({1.5f, 0.0f});
  // The overshoot at (1.5, 0) goes into sector 0 alongside (1, 0), which leaves that sector at
  // 1.5. The average error is (50 + 0 + 0 + 0) / 4 filled sectors = 12.5. The outer deadzone is
  // 150 − 100 = 50, and all five samples are counted.
  const Circularity c = analyze_circularity(samples);
  EXPECT_EQ(c.sectors[0], 1.5);
  EXPECT_EQ(c.avg_error_pct, 12.5);
  EXPECT_EQ(c.max_reach_pct, 150.0);
  EXPECT_EQ(c.min_reach_pct, 100.0);
  EXPECT_EQ(c.outer_deadzone_pct, 50.0);
  EXPECT_EQ(c.sample_count, 5u);
}

TEST(CircularityAnalysis, SamplesInsideTheMinimumRadiusAreCountedButNotUsed) {
  // The radii are about 0.141, 0 and 0.19, all under 0.2. So no sector fills and every figure
  // stays zero, yet sample_count still counts all three samples and the sectors are written as 0.0
  // doubles.
  const std::vector<StickSample> samples = {{0.1f, 0.1f}, {0.0f, 0.0f}, {0.19f, 0.0f}};
  const Circularity c = analyze_circularity(samples);
  EXPECT_EQ(c.filled_sectors, 0u);
  EXPECT_EQ(c.avg_error_pct, 0.0);
  EXPECT_EQ(c.max_reach_pct, 0.0);
  EXPECT_EQ(c.min_reach_pct, 0.0);
  EXPECT_EQ(c.outer_deadzone_pct, 0.0);
  EXPECT_EQ(c.sectors, std::vector<double>(CIRCULARITY_SECTORS, 0.0));
  EXPECT_EQ(c.sample_count, 3u);
  const std::string text = json::to_json_text(c).json;
  EXPECT_NE(text.find(R"("sectors":[0.0,0.0,)"), std::string::npos) << text;
}

TEST(CircularityAnalysis, ARadiusOfTwoTenthsIsUsed) {
  const std::vector<StickSample> samples = {{0.2f, 0.0f}};
  // A radius of exactly 0.2 is at the limit and still fills a sector, so the minimum radius is
  // inclusive.
  EXPECT_EQ(analyze_circularity(samples).filled_sectors, 1u);
}

TEST(CircularityAnalysis, SectorOfAPoint) {
  struct Case {
    StickSample sample;
    std::size_t sector;
  };
  const Case cases[] = {
      {{1, 0}, 0},          {{0, 1}, 18},   {{-1, 0}, 36}, {{0, -1}, 54},
      {{0.7f, 0.7f}, 9},    // 45 degrees is the boundary of sectors 8 and 9: the higher one
      {{1, -0.001f}, 71},   // just below the positive x axis
  };
  for (const Case& c : cases) {
    // Each case analyses one point on its own, so exactly one sector should be filled, and it must
    // be the expected one.
    const Circularity result = analyze_circularity(std::vector<StickSample>{c.sample});
    EXPECT_EQ(result.filled_sectors, 1u);
    EXPECT_GT(result.sectors[c.sector], 0.0) << c.sample.x << "," << c.sample.y << " not in sector " << c.sector;
  }
}

TEST(CircularityAnalysis, SectorIndexLimits) {
  // The index stays within 0..71. A full turn maps to 71 rather than wrapping to 72, and a
  // negative angle or NaN maps to 0. An angle of π/36 is exactly five degrees, which is the start
  // of sector 1.
  EXPECT_EQ(circularity_sector(0.0), 0u);
  EXPECT_EQ(circularity_sector(2.0 * std::numbers::pi), 71u);  // a full turn after rounding
  EXPECT_EQ(circularity_sector(-0.1), 0u);
  EXPECT_EQ(circularity_sector(nan), 0u);
  EXPECT_EQ(circularity_sector(std::numbers::pi / 36.0), 1u);  // exactly on the 5-degree boundary
}

TEST(CircularityAnalysis, AnInfiniteSampleMakesTheReachNotFinite) {
  // An infinite x gives an infinite reach, so every reach and error figure is written as null.
  const std::vector<StickSample> samples = {{std::numeric_limits<float>::infinity(), 0.0f}};
  const std::string text = json::to_json_text(analyze_circularity(samples)).json;
  EXPECT_TRUE(text.starts_with(R"({"avgErrorPct":null,"maxReachPct":null,"minReachPct":null,"outerDeadzonePct":null,)"))
      << text;
}

// --- trigger range ---------------------------------------------------------------------------

TEST(TriggerRangeAnalysis, Cases) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    double max_pct;
    bool reaches_full;
    double rest_noise_pct;
  };
  // The maximum is the largest sample clamped to 0..1, times 100. A trigger reaches full at 0.99
  // as a float, but not at 0.985. Resting samples are those at or below 0.1, and the noise is
  // their population deviation. For {0.1, 0.0}, the mean is 0.05 and the deviation is 0.05, which
  // gives 5 %.
  const Case cases[] = {
      {"no samples", {}, 0.0, false, 0.0},
      {"over-travel is clamped, one resting sample has no noise", {0.0f, 0.5f, 1.2f}, 100.0, true, 0.0},
      {"0.985 falls short", {0.985f}, static_cast<double>(0.985f) * 100.0, false, 0.0},
      {"0.99 in single precision counts as full", {0.99f}, static_cast<double>(0.99f) * 100.0, true, 0.0},
      {"negative samples give no travel", {-0.5f, -0.5f}, 0.0, false, 0.0},
      {"0.1 itself is resting", {0.1f, 0.0f}, static_cast<double>(0.1f) * 100.0, false,
       static_cast<double>(0.1f) / 2.0 * 100.0},
      {"just above 0.1 is not resting", {0.10001f, 0.0f}, static_cast<double>(0.10001f) * 100.0, false, 0.0},
  };
  for (const Case& c : cases) {
    const TriggerRange t = analyze_trigger_range(c.samples);
    EXPECT_EQ(t.max_pct, c.max_pct) << c.name;
    EXPECT_EQ(t.reaches_full, c.reaches_full) << c.name;
    EXPECT_DOUBLE_EQ(t.rest_noise_pct, c.rest_noise_pct) << c.name;
    EXPECT_EQ(t.sample_count, c.samples.size()) << c.name;
  }
}

TEST(TriggerRangeAnalysis, RestNoiseIsThePopulationDeviationOfTheRestingSamples) {
  // The 0.9 sample is above 0.1, so it is left out of the resting set, but it sets the maximum.
  // The maximum is 0.9f × 100, which is not exactly 90, hence the near comparison.
  const std::vector<float> samples = {0.0f, 0.05f, 0.9f, 0.1f};
  const TriggerRange t = analyze_trigger_range(samples);
  const double a = 0.0, b = 0.05f, c = 0.1f;
  const double mean = (a + b + c) / 3.0;
  const double expected = 100.0 * std::sqrt(((a - mean) * (a - mean) + (b - mean) * (b - mean) +
                                             (c - mean) * (c - mean)) / 3.0);
  EXPECT_DOUBLE_EQ(t.rest_noise_pct, expected);
  EXPECT_NEAR(t.max_pct, 90.0, 1e-5);
}

// --- stuck buttons ---------------------------------------------------------------------------

TEST(StuckButtonDetection, ThresholdAndOrder) {
  // A hold of exactly 10000 ms is not reported under the default threshold, but 10000.5 is. The
  // result keeps input order and repeats an id that is held twice, as "b" is here. With a
  // threshold of 500, only "d" at 400 ms is left out.
  const std::vector<ButtonHold> holds = {{"a", 10000}, {"b", 10000.5}, {"c", 600}, {"b", 20000}, {"d", 400}};
  struct Case {
    const char* name;
    std::optional<double> threshold;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no threshold", std::nullopt, {"b", "b"}},
      {"zero falls back", 0.0, {"b", "b"}},
      {"negative falls back", -5.0, {"b", "b"}},
      {"not a number falls back", nan, {"b", "b"}},
      {"500 ms", 500.0, {"a", "b", "c", "b"}},
  };
  // A threshold of zero, a negative one or NaN all give the same result as no threshold.
  for (const Case& c : cases) EXPECT_EQ(detect_stuck_buttons(holds, c.threshold), c.expected) << c.name;
}

// --- the commands: argument forms and replies --------------------------------------------------

class AnalysisCommands : public ::testing::Test {
 protected:
  // The analyses never use the shared state.
  Reply call(std::string_view command, std::string_view args) { return h.call_without_state(command, args); }
  CommandHarness h;
};

TEST_F(AnalysisCommands, StickSamplesMayMixObjectsAndPairs) {
  // A sample may be an [x, y] pair or an {x, y} object, with keys in any order and extra keys
  // ignored. These are the same five points as the overshoot test, so the average error is again
  // 12.5.
  const Reply r = call("gamepad_analyze_circularity",
                       R"({"samples": [[1, 0], {"x": 0, "y": 1}, [-1, 0], {"y": -1, "x": 0, "extra": "ignored"}, [1.5, 0]]})");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.value.find("avgErrorPct")->as_number().f, 12.5);
  EXPECT_EQ(r.value.find("sampleCount")->as_number().u, 5u);
}

TEST_F(AnalysisCommands, MalformedSamplesAreTheShellsArgumentError) {
  // Rejected shapes: samples missing, an object instead of an array, a pair with three values or
  // one, an object without y or with a repeated x, a number given as a string, and null. Both
  // stick commands must refuse each of them.
  const char* bad[] = {
      R"({})",
      R"({"samples": {"x": 1, "y": 0}})",
      R"({"samples": [[1, 0, 0]]})",
      R"({"samples": [[1]]})",
      R"({"samples": [{"x": 1}]})",
      R"({"samples": [{"x": 1, "y": 0, "x": 2}]})",
      R"({"samples": [{"x": "1", "y": 0}]})",
      R"({"samples": [null]})",
  };
  for (const char* args : bad) {
    for (const char* command : {"gamepad_analyze_drift", "gamepad_analyze_circularity"}) {
      const Reply r = call(command, args);
      EXPECT_TRUE(r.shell_error()) << command << " " << args << " → " << r.text;
    }
  }
}

TEST_F(AnalysisCommands, DriftReplyIsCompactInDeclaredOrder) {
  // The command reply is compact, with keys in declared order, and matches the direct analysis
  // text of the single-sample drift test.
  const Reply r = call("gamepad_analyze_drift", R"({"samples": [{"x": 0.5, "y": 0}]})");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text,
            R"({"offsetX":0.5,"offsetY":0.0,"magnitudePct":50.0,"noiseXPct":0.0,"noiseYPct":0.0,"noisePct":0.0,)"
            R"("recommendedDeadzonePct":50,"rating":"severe","sampleCount":1})");
}

TEST_F(AnalysisCommands, TriggerSamplesAreNumbers) {
  const Reply r = call("gamepad_analyze_trigger_range", R"({"samples": [0, 0.5, 1.2]})");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text, R"({"maxPct":100.0,"reachesFull":true,"restNoisePct":0.0,"sampleCount":3})");
  // Trigger samples must be bare numbers inside an array. A string element or a lone number is
  // refused.
  EXPECT_TRUE(call("gamepad_analyze_trigger_range", R"({"samples": [0, "0.5"]})").shell_error());
  EXPECT_TRUE(call("gamepad_analyze_trigger_range", R"({"samples": 0.5})").shell_error());
}

TEST_F(AnalysisCommands, NumbersBeyondSinglePrecisionBecomeInfiniteAndAnswerNull) {
  // −1e39 is beyond single precision and is read as negative infinity. The maximum clamps it to 0,
  // but the resting noise turns non-finite and is written as null. In the drift case, the infinite
  // x makes the offset and noise null and the magnitude infinite, which rates as severe.
  const Reply trigger = call("gamepad_analyze_trigger_range", R"({"samples": [-1e39, 0]})");
  ASSERT_TRUE(trigger.ok()) << trigger.text;
  EXPECT_EQ(trigger.text, R"({"maxPct":0.0,"reachesFull":false,"restNoisePct":null,"sampleCount":2})");
  const Reply drift = call("gamepad_analyze_drift", R"({"samples": [[1e39, 0]]})");
  ASSERT_TRUE(drift.ok()) << drift.text;
  EXPECT_TRUE(drift.value.find("offsetX")->is_null());
  EXPECT_TRUE(drift.value.find("noisePct")->is_null());
  // The deadzone figure is not a number, which counts as 0.
  EXPECT_EQ(drift.value.find("recommendedDeadzonePct")->as_number().u, 0u);
  EXPECT_EQ(drift.value.find("rating")->as_string(), "severe");
}

TEST_F(AnalysisCommands, StuckHoldsAsObjectsOrPairsWithAnOptionalThreshold) {
  // A hold may be an {id, heldMs} object, with keys in any order, or an [id, ms] pair. A
  // thresholdMs that is absent, null, zero or negative gives the default result. The reply is a
  // compact JSON array of ids.
  const std::string holds = R"("holds": [{"id": "a", "heldMs": 10000}, ["b", 10000.5], {"heldMs": 600, "id": "c"}])";
  struct Case {
    std::string threshold;
    const char* expected;
  };
  const Case cases[] = {
      {"", R"(["b"])"},
      {R"(, "thresholdMs": null)", R"(["b"])"},
      {R"(, "thresholdMs": 0)", R"(["b"])"},
      {R"(, "thresholdMs": -5)", R"(["b"])"},
      {R"(, "thresholdMs": 500)", R"(["a","b","c"])"},
  };
  for (const Case& c : cases) {
    const Reply r = call("gamepad_detect_stuck", "{" + holds + c.threshold + "}");
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.text, c.expected) << c.threshold;
  }
}

TEST_F(AnalysisCommands, MalformedHoldsAreRejectedBeforeTheThreshold) {
  // Rejected: a threshold with no holds, a hold without heldMs, a repeated id, a pair whose id is
  // not a string, a pair with three values, and a threshold given as a string.
  const char* bad[] = {
      R"({"thresholdMs": 5})",
      R"({"holds": [{"id": "a"}]})",
      R"({"holds": [{"id": "a", "heldMs": 1, "id": "b"}]})",
      R"({"holds": [[1, 2]]})",
      R"({"holds": [["a", 1, 2]]})",
      R"({"holds": [], "thresholdMs": "500"})",
  };
  for (const char* args : bad) {
    const Reply r = call("gamepad_detect_stuck", args);
    EXPECT_TRUE(r.shell_error()) << args << " → " << r.text;
  }
  // holds is read first: with both bad, the error names holds.
  const Reply both = call("gamepad_detect_stuck", R"({"holds": 1, "thresholdMs": "x"})");
  // The error message has to mention holds, not thresholdMs.
  EXPECT_NE(both.error_message().find("holds"), std::string::npos) << both.text;
}

}  // namespace
}  // namespace morlinex::gamepad
