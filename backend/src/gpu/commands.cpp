// The GPU tester's commands.

#include "dispatch/arguments.h"
#include "gpu/results/results.h"

namespace morlinex {

namespace {

void gpu_compute_results(CommandContext&, shell::Invocation& invocation) {
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, frame_times_ms, args.required<json::read_list<json::read_f64>>("frameTimesMs"));
  ARG_OR_REJECT(invocation, warmup_secs, args.required<json::read_f64>("warmupSecs"));
  answer(invocation, gpu::compute_results(frame_times_ms, warmup_secs));
}

void gpu_compute_score(CommandContext&, shell::Invocation& invocation) {
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, avg_fps, args.required<json::read_f64>("avgFps"));
  ARG_OR_REJECT(invocation, rendered_pixels, args.required<json::read_f64>("renderedPixels"));
  ARG_OR_REJECT(invocation, scene, args.required<gpu::read_scene>("scene"));
  ARG_OR_REJECT(invocation, load_is_custom, args.required<json::read_bool>("loadIsCustom"));
  answer_value(invocation, gpu::benchmark_score(avg_fps, rendered_pixels, scene, load_is_custom));
}

constexpr CommandEntry entries[] = {
    {"gpu_compute_results", &gpu_compute_results},
    {"gpu_compute_score", &gpu_compute_score},
};

}  // namespace

std::span<const CommandEntry> gpu_commands() { return entries; }

}  // namespace morlinex
