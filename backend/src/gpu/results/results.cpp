/*
 * Turns per-frame times in milliseconds into benchmark statistics and a score, and reads and
 * writes the JSON forms of Scene and BenchResults. compute_results rejects empty or non-positive
 * input and drops the warm-up frames through frames_after_warmup. It averages the kept frames in
 * recorded order, then sorts them and takes nearest-rank percentiles for the low-FPS figures.
 * benchmark_score is independent of the statistics and takes an average FPS, a pixel count and a
 * scene.
 */
#include "gpu/results/results.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace morlinex::gpu {

json::ReadResult<Scene> read_scene(const json::Value& v) {
  // The scene is matched against scene_wire_names by position, in either of the two forms that
  // StringOrSingleKey allows.
  return json::read_enum<Scene>(v, scene_wire_names, "Scene", json::EnumForms::StringOrSingleKey);
}

// Indexes scene_wire_names by the enum's underlying value, so the array order must match the
// values 0..3 of Scene.
void write_json(json::Writer& w, Scene scene) { w.string(scene_wire_names[static_cast<std::size_t>(scene)]); }

void write_json(json::Writer& w, const BenchResults& r) {
  w.begin_object();
  w.key("frameCount");
  w.u64(r.frame_count);
  w.key("avgFps");
  w.f64(r.avg_fps);
  w.key("minFps");
  w.f64(r.min_fps);
  w.key("maxFps");
  w.f64(r.max_fps);
  w.key("low1PercentFps");
  w.f64(r.low1_percent_fps);
  w.key("low01PercentFps");
  w.f64(r.low01_percent_fps);
  w.key("avgFrameTimeMs");
  w.f64(r.avg_frame_time_ms);
  w.key("p99FrameTimeMs");
  w.f64(r.p99_frame_time_ms);
  w.key("stabilityPercent");
  w.f64(r.stability_percent);
  w.end_object();
}

double nearest_rank_percentile(std::span<const double> sorted, double fraction) {
  const double n = static_cast<double>(sorted.size());
  // The rank is ceil(n × fraction), with the fraction capped at 1. It becomes a zero-based index
  // clamped to the last element. Example: 250 sorted frames at 0.99 give ceil(247.5) = 248, so
  // index 247. At 0.999 they give ceil(249.75) = 250, so index 249, the slowest frame.
  const double rank = std::ceil(n * std::min(fraction, 1.0));
  const std::size_t r = rank > 0 ? static_cast<std::size_t>(rank) : 0;
  std::size_t index = r == 0 ? 0 : r - 1;
  index = std::min(index, sorted.size() - 1);
  return sorted[index];
}

namespace {

AppError invalid(std::string_view text) { return make_app_error(ErrorCode::InvalidInput, text); }

/// The frames after the warm-up: a frame is kept once the time before it reaches the threshold.
std::vector<double> frames_after_warmup(std::span<const double> frame_times_ms, double warmup_secs) {
  // A negative warm-up counts as zero. Example: times 10, 10, 10 with 0.015 s give a 15 ms
  // threshold. The elapsed time before each frame is 0, 10 and 20, so only the third frame is
  // kept.
  const double threshold_ms = std::max(warmup_secs, 0.0) * 1000.0;
  std::vector<double> kept;
  kept.reserve(frame_times_ms.size());
  double elapsed = 0.0;
  for (double t : frame_times_ms) {
    if (elapsed >= threshold_ms) kept.push_back(t);
    elapsed += t;
  }
  return kept;
}

}  // namespace

AppResult<BenchResults> compute_results(std::span<const double> frame_times_ms, double warmup_secs) {
  if (frame_times_ms.empty()) return std::unexpected(invalid("no frame times were recorded"));
  for (double t : frame_times_ms) {
    // Rejects zero, negative, NaN and infinite times, because each later divides 1000 or the
    // total.
    if (!std::isfinite(t) || !(t > 0.0)) {
      return std::unexpected(invalid("frame times must be finite and greater than zero"));
    }
  }
  std::vector<double> kept = frames_after_warmup(frame_times_ms, warmup_secs);
  if (kept.empty()) return std::unexpected(invalid("benchmark too short: no frames remain after the warm-up window"));

  const double n = static_cast<double>(kept.size());
  double total = 0.0;
  for (double t : kept) total += t;  // in list order, before sorting

  BenchResults r;
  // Average FPS is frames over total seconds, not the mean of per-frame FPS. Example: 3 frames
  // totalling 50 ms give 60 FPS.
  r.avg_fps = (n * 1000.0) / total;
  r.avg_frame_time_ms = total / n;
  std::stable_sort(kept.begin(), kept.end());
  // After the ascending sort, the slowest frame (back) gives the minimum FPS and the fastest
  // (front) gives the maximum.
  r.min_fps = 1000.0 / kept.back();
  r.max_fps = 1000.0 / kept.front();
  const double p99 = nearest_rank_percentile(kept, 0.99);
  const double p999 = nearest_rank_percentile(kept, 0.999);
  r.low1_percent_fps = 1000.0 / p99;
  r.low01_percent_fps = 1000.0 / p999;
  r.p99_frame_time_ms = p99;
  // Stability is 100 when the 1% low matches the average. It drops as the slow tail grows.
  r.stability_percent = (r.low1_percent_fps / r.avg_fps) * 100.0;
  r.frame_count = static_cast<std::uint32_t>(kept.size());
  return r;
}

std::optional<std::int32_t> benchmark_score(double avg_fps, double rendered_pixels, Scene scene, bool load_is_custom) {
  if (load_is_custom || !std::isfinite(avg_fps) || !std::isfinite(rendered_pixels)) return std::nullopt;
  // Scales FPS by the rendered pixels relative to a fixed reference count, then by the scene
  // weight and by 10. Example: 60 FPS at exactly the reference count in Particles (weight 1.0)
  // gives 600.
  const double raw = avg_fps * (rendered_pixels / 2073600.0) * scene_weights[static_cast<std::size_t>(scene)] * 10.0;
  const double rounded = std::round(raw);  // halves away from zero
  // Clamping to the int32 range before the cast keeps the conversion defined. A negative result
  // becomes 0.
  const double clamped = std::clamp(rounded, 0.0, 2147483647.0);
  return static_cast<std::int32_t>(clamped);
}

}  // namespace morlinex::gpu
