#pragma once
// Benchmark statistics and score from the per-frame times the front end measures.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "error/error.h"
#include "json/read.h"
#include "json/write.h"

namespace morlinex::gpu {

struct BenchResults {
  std::uint32_t frame_count = 0;  // frames after the warm-up
  double avg_fps = 0;
  double min_fps = 0;
  double max_fps = 0;
  double low1_percent_fps = 0;   // FPS at the 99th-percentile frame time
  double low01_percent_fps = 0;  // FPS at the 99.9th-percentile frame time
  double avg_frame_time_ms = 0;
  double p99_frame_time_ms = 0;
  double stability_percent = 0;  // (1% low / avg FPS) x 100; can exceed 100
};

/// The four benchmark scenes.
enum class Scene : std::uint8_t { Particles = 0, FillRate = 1, ShaderAlu = 2, Geometry = 3 };

inline constexpr std::array<std::string_view, 4> scene_wire_names = {"particles", "fillRate", "shaderAlu", "geometry"};
inline constexpr std::array<double, 4> scene_weights = {1.0, 0.8, 1.5, 1.2};

json::ReadResult<Scene> read_scene(const json::Value& v);
void write_json(json::Writer& w, Scene scene);
void write_json(json::Writer& w, const BenchResults& results);

/// Nearest-rank percentile of an ascending, non-empty list.
double nearest_rank_percentile(std::span<const double> sorted, double fraction);

AppResult<BenchResults> compute_results(std::span<const double> frame_times_ms, double warmup_secs);

/// Null for a custom load or non-finite inputs; otherwise rounded and clamped to 0..i32 max.
std::optional<std::int32_t> benchmark_score(double avg_fps, double rendered_pixels, Scene scene, bool load_is_custom);

}  // namespace morlinex::gpu
