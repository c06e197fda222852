// The GPU tester's commands.

#include "dispatch/arguments.h"
#include "gpu/adapters/adapters.h"
#include "gpu/displays/displays.h"
#include "gpu/results/results.h"
#include "gpu/telemetry/telemetry.h"
#include "state/app_state.h"

namespace morlinex {

namespace {

// Both arguments must be present and well-formed. ARG_OR_REJECT answers with a rejection before
// anything is computed.
void gpu_compute_results(CommandContext&, shell::Invocation& invocation) {
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, frame_times_ms, args.required<json::read_list<json::read_f64>>("frameTimesMs"));
  ARG_OR_REJECT(invocation, warmup_secs, args.required<json::read_f64>("warmupSecs"));
  answer(invocation, gpu::compute_results(frame_times_ms, warmup_secs));
}

// All four arguments are required, and "scene" goes through gpu::read_scene. The result goes back
// through answer_value, not answer.
void gpu_compute_score(CommandContext&, shell::Invocation& invocation) {
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, avg_fps, args.required<json::read_f64>("avgFps"));
  ARG_OR_REJECT(invocation, rendered_pixels, args.required<json::read_f64>("renderedPixels"));
  ARG_OR_REJECT(invocation, scene, args.required<gpu::read_scene>("scene"));
  ARG_OR_REJECT(invocation, load_is_custom, args.required<json::read_bool>("loadIsCustom"));
  answer_value(invocation, gpu::benchmark_score(avg_fps, rendered_pixels, scene, load_is_custom));
}

// Each call enumerates the adapters afresh, using the context's graphics and registry interfaces.
void gpu_list_adapters(CommandContext& context, shell::Invocation& invocation) {
  answer(invocation, gpu::list_adapters(*context.platform.graphics, *context.platform.registry));
}

void gpu_list_displays(CommandContext& context, shell::Invocation& invocation) {
  answer(invocation, gpu::list_displays(*context.platform.graphics, *context.platform.display_settings));
}

// Needs the app state and a valid "onSample" channel and "options" first. The invocation is
// answered right after the sampler starts, so samples arrive later on the channel.
void gpu_start_telemetry(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, on_sample, args.channel<gpu::TelemetrySample>(context.shell, "onSample"));
  ARG_OR_REJECT(invocation, options, args.required<gpu::read_sampler_options>("options"));
  const gpu::TelemetrySources sources{*context.platform.performance_counters, *context.platform.nvml};
  gpu::start_telemetry_sampler(state, sources, std::move(options), std::move(on_sample));
  answer(invocation, AppResult<void>{});
}

// Answers with an empty success once stop_telemetry_sampler returns.
void gpu_stop_telemetry(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  gpu::stop_telemetry_sampler(state);
  answer(invocation, AppResult<void>{});
}

// The strings are the command names the shell dispatches on; gpu_commands exposes this table as a
// span.
constexpr CommandEntry entries[] = {
    {"gpu_list_adapters", &gpu_list_adapters},
    {"gpu_list_displays", &gpu_list_displays},
    {"gpu_start_telemetry", &gpu_start_telemetry},
    {"gpu_stop_telemetry", &gpu_stop_telemetry},
    {"gpu_compute_results", &gpu_compute_results},
    {"gpu_compute_score", &gpu_compute_score},
};

}  // namespace

std::span<const CommandEntry> gpu_commands() { return entries; }

}  // namespace morlinex
