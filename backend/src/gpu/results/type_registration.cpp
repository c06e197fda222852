/*
 * Describes the Scene enumeration and the BenchResults record to the bindings type collection
 * under one shared module path. Both use camelCase renaming, so the generated names must stay in
 * step with scene_wire_names and with the keys that write_json in results.cpp spells out by hand.
 */
#include "gpu/results/type_registration.h"

namespace morlinex::gpu {

using namespace bindings;

namespace {
constexpr std::string_view results_module = "morlinex_lib::gpu::results";
}

DataType register_scene(TypeCollection& types) {
  // The variants are listed in the order of the Scene enum values 0..3, the same order that
  // scene_wire_names and scene_weights are indexed by.
  return types.define(results_module, "Scene", [](TypeCollection&) {
    return enumeration(doc({"The four benchmark scenes (SOT §6.2). The serialised, kebab-free camelCase",
                            "names are shared with the frontend via the generated bindings."}),
                       rename_all(RenameRule::CamelCase),
                       {
                           unit_variant("Particles", doc({"Compute-updated particle system, instanced point sprites."})),
                           unit_variant("FillRate", doc({"Alpha-blended full-screen overdraw."})),
                           unit_variant("ShaderAlu", doc({"Ray-marched SDF volume with soft shadows."})),
                           unit_variant("Geometry", doc({"Instanced high-poly, depth-tested geometry."})),
                       });
  });
}

DataType register_bench_results(TypeCollection& types) {
  // The field list mirrors BenchResults. Adding a field means adding it here, to the struct, and
  // to the hand-written write_json, or the generated type and the JSON will differ.
  return types.define(results_module, "BenchResults", [](TypeCollection&) {
    return record(doc({"Aggregated benchmark statistics (SOT §6.2)."}), rename_all(RenameRule::CamelCase),
                  {
                      field("frame_count", u32(), doc({"Number of frames contributing to the statistics (post warm-up)."})),
                      field("avg_fps", f64()),
                      field("min_fps", f64()),
                      field("max_fps", f64()),
                      field("low1_percent_fps", f64(), doc({"FPS at the 99th-percentile frame time."})),
                      field("low01_percent_fps", f64(), doc({"FPS at the 99.9th-percentile frame time."})),
                      field("avg_frame_time_ms", f64()),
                      field("p99_frame_time_ms", f64()),
                      field("stability_percent", f64(),
                            doc({"`(1% low ÷ avg FPS) × 100` — can exceed 100 for a very spiky series."})),
                  });
  });
}

}  // namespace morlinex::gpu
