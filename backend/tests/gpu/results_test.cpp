// gpu_compute_results and gpu_compute_score through the dispatch.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gpu/results/results.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

std::string results_args(const std::string& frames, const std::string& warmup) {
  return R"({"frameTimesMs": )" + frames + R"(, "warmupSecs": )" + warmup + "}";
}

// The expected replies can be worked out by hand from the frame times: for "four frames" the sum
// is 100 ms over 4 frames, so avgFrameTimeMs is 25 and avgFps is 1000/25 = 40. minFps comes from
// the longest frame (1000/40 = 25) and maxFps from the shortest (1000/10 = 100). stabilityPercent
// is the average over the 99th-percentile frame time, 25/40 = 62.5%. A frame is kept when it
// starts at or after the warm-up: with 0.05 s = 50 ms over four 20 ms frames, the frames start at
// 0, 20, 40 and 60, so only the last is kept.
TEST(GpuComputeResults, StatisticsOfTheKeptFrames) {
  CommandHarness h;
  struct Case {
    const char* name;
    std::string frames;
    std::string warmup;
    std::string expected;  // the compact reply
  };
  // In the threshold case, 0.03 s = 30 ms and the second frame starts exactly at 30, so 10, 20 and
  // 40 remain: 70/3 = 23.33 ms, 1000/23.33 = 42.857 fps and 23.33/40 = 58.33%. In the overflow
  // case the sum of two 1e308 frames is infinite, so the average and stability come out as null
  // and avgFps as 1000/inf = 0, while the per-frame values stay finite.
  const Case cases[] = {
      {"four frames", "[10, 20, 30, 40]", "0",
       R"({"frameCount":4,"avgFps":40.0,"minFps":25.0,"maxFps":100.0,"low1PercentFps":25.0,"low01PercentFps":25.0,"avgFrameTimeMs":25.0,"p99FrameTimeMs":40.0,"stabilityPercent":62.5})"},
      {"warm-up drops the frame that crosses it", "[20, 20, 20, 20]", "0.05",
       R"({"frameCount":1,"avgFps":50.0,"minFps":50.0,"maxFps":50.0,"low1PercentFps":50.0,"low01PercentFps":50.0,"avgFrameTimeMs":20.0,"p99FrameTimeMs":20.0,"stabilityPercent":100.0})"},
      {"a frame starting at the threshold is kept", "[30, 10, 20, 40]", "0.03",
       R"({"frameCount":3,"avgFps":42.857142857142854,"minFps":25.0,"maxFps":100.0,"low1PercentFps":25.0,"low01PercentFps":25.0,"avgFrameTimeMs":23.333333333333332,"p99FrameTimeMs":40.0,"stabilityPercent":58.333333333333336})"},
      {"one frame", "[16]", "0",
       R"({"frameCount":1,"avgFps":62.5,"minFps":62.5,"maxFps":62.5,"low1PercentFps":62.5,"low01PercentFps":62.5,"avgFrameTimeMs":16.0,"p99FrameTimeMs":16.0,"stabilityPercent":100.0})"},
      {"negative warm-up counts as none", "[10, 20, 30, 40]", "-5",
       R"({"frameCount":4,"avgFps":40.0,"minFps":25.0,"maxFps":100.0,"low1PercentFps":25.0,"low01PercentFps":25.0,"avgFrameTimeMs":25.0,"p99FrameTimeMs":40.0,"stabilityPercent":62.5})"},
      {"sum overflowing to infinity", "[1e308, 1e308]", "0",
       R"({"frameCount":2,"avgFps":0.0,"minFps":1e-305,"maxFps":1e-305,"low1PercentFps":1e-305,"low01PercentFps":1e-305,"avgFrameTimeMs":null,"p99FrameTimeMs":1e308,"stabilityPercent":null})"},
  };
  // ASSERT_TRUE returns from the whole test, so the first case that is not an ok reply hides the
  // cases after it.
  for (const auto& c : cases) {
    const Reply r = h.call("gpu_compute_results", results_args(c.frames, c.warmup));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.text;
    EXPECT_EQ(r.text, c.expected) << c.name;
  }
}

// The cases fix the order of the checks. An empty list is reported whatever the warm-up is, even a
// negative or huge one. A non-positive frame is reported before the warm-up is applied, so [0, 16]
// with 100 s still names the bad frame. The too-short refusal comes only after both: with 0.03 s,
// frames 10 and 20 start at 0 and 10 ms, both before 30. -0.0 is refused as well, because it is
// not greater than zero.
TEST(GpuComputeResults, RefusalsInTheirOrder) {
  CommandHarness h;
  struct Case {
    std::string frames;
    std::string warmup;
    std::string message;
  };
  const Case cases[] = {
      {"[]", "0", "no frame times were recorded"},
      {"[]", "-1", "no frame times were recorded"},
      {"[]", "1e300", "no frame times were recorded"},
      {"[16, 0]", "0", "frame times must be finite and greater than zero"},
      {"[16, -0.0]", "0", "frame times must be finite and greater than zero"},
      {"[16, -3]", "0", "frame times must be finite and greater than zero"},
      {"[0, 16]", "100", "frame times must be finite and greater than zero"},
      {"[10, 20]", "0.03", "benchmark too short: no frames remain after the warm-up window"},
      {"[10, 20]", "0.0100001", "benchmark too short: no frames remain after the warm-up window"},
  };
  for (const auto& c : cases) {
    const Reply r = h.call("gpu_compute_results", results_args(c.frames, c.warmup));
    // These are application-level refusals carrying the INVALID_INPUT code. They are separate from
    // the shell's argument-parsing errors tested below.
    ASSERT_TRUE(r.app_error()) << c.frames << ": " << r.text;
    EXPECT_EQ(r.error_code(), "INVALID_INPUT");
    EXPECT_EQ(r.error_message(), c.message) << c.frames << " " << c.warmup;
  }
}

// The library is called directly here, because JSON has no literal for infinity or NaN.
TEST(GpuComputeResults, NonFiniteAndSubnormalFrameTimes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double bad : {inf, -inf, nan}) {
    const std::vector<double> frames = {16.0, bad};
    auto r = gpu::compute_results(frames, 0);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().message, "frame times must be finite and greater than zero");
  }
  // 5e-324 is the smallest positive subnormal double. It is finite and greater than zero, so it
  // passes the same check that refuses the values above.
  const std::vector<double> tiny = {5e-324};
  EXPECT_TRUE(gpu::compute_results(tiny, 0).has_value()) << "positive subnormal values pass";
}

// In this case 99 frames take 10 ms and one takes 2000 ms, so the average is 2990/100 = 29.9 ms
// while the 99th percentile (index 98 of the sorted times) is 10 ms. That gives a stability of
// 299%, and no clamp is applied.
TEST(GpuComputeResults, StabilityExceedsAHundredWhenLongFramesPullTheAverageUp) {
  std::vector<double> frames(100, 10.0);
  frames[0] = 2000.0;  // one long frame: the 99th percentile stays at 10 ms
  auto r = gpu::compute_results(frames, 0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->p99_frame_time_ms, 10.0);
  EXPECT_GT(r->stability_percent, 100.0);
}

TEST(NearestRankPercentile, IndicesOfTheNearestRank) {
  struct Case {
    std::size_t n;
    double fraction;
    std::size_t index;
  };
  const Case cases[] = {
      {100, 0.99, 98}, {100, 0.999, 99}, {1000, 0.99, 989}, {1000, 0.999, 998}, {1, 0.99, 0}, {1, 0.999, 0},
      {4, 0.99, 3},    {100, 0.0, 0},    {100, -1.0, 0},    {100, 2.0, 99},
  };
  for (const auto& c : cases) {
    std::vector<double> sorted(c.n);
    // Each element equals its own index, so the value returned is the index that was picked.
    for (std::size_t k = 0; k < c.n; ++k) sorted[k] = static_cast<double>(k);
    EXPECT_EQ(gpu::nearest_rank_percentile(sorted, c.fraction), static_cast<double>(c.index))
        << "n=" << c.n << " p=" << c.fraction;
  }
}

// At 2073600 pixels and 60 fps the particles scene scores 600, and the other scenes scale it by
// 0.8, 1.5 and 1.2. 120 fps at half the pixels also gives 600, so the score follows fps × pixels.
// Scores are rounded (0.05 fps gives 0.5, which becomes 1, and 0.04 gives 0.4, which becomes 0)
// and clamped to 0..2147483647. A custom load yields null whatever the numbers are, and the scene
// may also come as an object keyed by its name.
TEST(GpuComputeScore, WeightsRoundingClampingAndNull) {
  CommandHarness h;
  struct Case {
    std::string avg_fps;
    std::string pixels;
    std::string scene;
    bool custom;
    std::string expected;
  };
  const Case cases[] = {
      {"60", "2073600", "\"particles\"", false, "600"},
      {"60", "2073600", "\"fillRate\"", false, "480"},
      {"60", "2073600", "\"shaderAlu\"", false, "900"},
      {"60", "2073600", "\"geometry\"", false, "720"},
      {"60", "2073600", R"({"geometry": null})", false, "720"},
      {"0.05", "2073600", "\"particles\"", false, "1"},
      {"0.04", "2073600", "\"particles\"", false, "0"},
      {"-60", "2073600", "\"particles\"", false, "0"},
      {"1e300", "1e300", "\"particles\"", false, "2147483647"},
      {"60", "2073600", "\"particles\"", true, "null"},
      {"1e300", "-5", "\"shaderAlu\"", true, "null"},
      {"120", "1036800", "\"particles\"", false, "600"},
  };
  for (const auto& c : cases) {
    const Reply r = h.call("gpu_compute_score", R"({"avgFps": )" + c.avg_fps + R"(, "renderedPixels": )" + c.pixels +
                                                    R"(, "scene": )" + c.scene + R"(, "loadIsCustom": )" +
                                                    (c.custom ? "true" : "false") + "}");
    ASSERT_TRUE(r.ok()) << c.avg_fps << " " << c.scene << ": " << r.text;
    EXPECT_EQ(r.text, c.expected) << c.avg_fps << " " << c.pixels << " " << c.scene;
  }
  const double inf = std::numeric_limits<double>::infinity();
  // Infinite and NaN inputs can only be tested here, by calling the function directly. They give
  // no score at all rather than a clamped one.
  EXPECT_EQ(gpu::benchmark_score(inf, 2073600, gpu::Scene::Particles, false), std::nullopt);
  EXPECT_EQ(gpu::benchmark_score(60, std::nan(""), gpu::Scene::Particles, false), std::nullopt);
}

// The shell reads the keys in a fixed order (avgFps, renderedPixels, scene, loadIsCustom) and
// reports only the first failure. That is why avgFps given as a string hides the null pixels and
// the unknown scene. Scene names are matched case-sensitively, so "fillrate" is refused.
TEST(GpuComputeScore, ArgumentsAreReadInOrderAndTheFirstBadOneEndsTheCall) {
  CommandHarness h;
  struct Case {
    std::string args;
    std::string error;
  };
  // This is the part of every shell message that sits between the key name and the reason.
  const std::string cmd = "` for command `gpu_compute_score`: ";
  const Case cases[] = {
      {R"({"avgFps": "60", "renderedPixels": null, "scene": "x"})", "invalid args `avgFps" + cmd + "invalid type: string \"60\", expected f64"},
      {R"({"avgFps": 60, "scene": "x"})", "invalid args `renderedPixels" + cmd + "missing required key renderedPixels"},
      {R"({"avgFps": 60, "renderedPixels": 1, "scene": "fillrate", "loadIsCustom": 3})",
       "invalid args `scene" + cmd + "unknown variant `fillrate`, expected one of `particles`, `fillRate`, `shaderAlu`, `geometry`"},
      {R"({"avgFps": 60, "renderedPixels": 1, "scene": "geometry", "loadIsCustom": 1})",
       "invalid args `loadIsCustom" + cmd + "invalid type: integer `1`, expected a boolean"},
      {R"({"avgFps": null})", "invalid args `avgFps" + cmd + "invalid type: null, expected f64"},
  };
  for (const auto& c : cases) {
    const Reply r = h.call("gpu_compute_score", c.args);
    ASSERT_TRUE(r.shell_error()) << c.args << ": " << r.text;
    EXPECT_EQ(r.error_message(), c.error);
  }
  // The bad warmupSecs is not reported, because frameTimesMs is read first and is missing.
  const Reply r = h.call("gpu_compute_results", R"({"warmupSecs": "x"})");
  EXPECT_EQ(r.error_message(), "invalid args `frameTimesMs` for command `gpu_compute_results`: missing required key frameTimesMs");
  // A wrongly typed element inside the list is reported against the list's key, with the element's
  // value in the reason.
  const Reply list = h.call("gpu_compute_results", R"({"frameTimesMs": [1, "2"], "warmupSecs": 0})");
  EXPECT_EQ(list.error_message(),
            "invalid args `frameTimesMs` for command `gpu_compute_results`: invalid type: string \"2\", expected f64");
}

}  // namespace
}  // namespace morlinex::testing
