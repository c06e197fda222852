/*
 * Describes the telemetry types to the bindings type collection under one module path: the
 * TempSource enumeration, the TelemetrySample record that uses it, the SamplerOptions record, and
 * the channel type that carries samples. The field lists mirror the structs in telemetry.h. With
 * camelCase renaming they also match the keys that telemetry.cpp writes and reads by hand, so a
 * change to one of the three must be made in all of them.
 */
#include "gpu/telemetry/type_registration.h"

namespace morlinex::gpu {

using namespace bindings;

namespace {
constexpr std::string_view telemetry_module = "morlinex_lib::gpu::telemetry";
}

DataType register_temp_source(TypeCollection& types) {
  // The variant names in camelCase give "nvml" and "unavailable", the two strings that write_json
  // for TempSource emits.
  return types.define(telemetry_module, "TempSource", [](TypeCollection&) {
    return enumeration(doc({"Where a temperature reading came from (SOT §6.3)."}), rename_all(RenameRule::CamelCase),
                       {
                           unit_variant("Nvml", doc({"Read from NVML (NVIDIA)."})),
                           unit_variant("Unavailable", doc({"No temperature sensor is readable on this device."})),
                       });
  });
}

DataType register_telemetry_sample(TypeCollection& types) {
  // Unlike the other builders, this one uses its collection argument, because temperature_source
  // refers to the TempSource type registered in the same collection.
  return types.define(telemetry_module, "TelemetrySample", [](TypeCollection& types) {
    return record(doc({"One 4 Hz telemetry sample (SOT §6.3). Every hardware metric is optional and",
                       "is `None` when it cannot be read."}),
                  rename_all(RenameRule::CamelCase),
                  {
                      field("timestamp_ms", f64(), doc({"Milliseconds since the sampler started (monotonic)."})),
                      field("gpu_util_percent", nullable(f32()),
                            doc({"Summed 3D-engine utilisation %, capped at 100 (PDH)."})),
                      field("dedicated_vram_used_bytes", nullable(f64()),
                            doc({"Bytes; `f64` (lossless to 2^53 — far beyond any VRAM size) so the",
                                 "generated bindings avoid BigInt."})),
                      field("shared_vram_used_bytes", nullable(f64())),
                      field("temperature_c", nullable(f32())),
                      field("core_clock_mhz", nullable(u32())),
                      field("memory_clock_mhz", nullable(u32())),
                      field("power_watts", nullable(f32())),
                      field("fan_percent", nullable(u32())),
                      field("temperature_source", register_temp_source(types)),
                      field("safety_stop", nullable(string()),
                            doc({"`Some(reason)` on the final sample when the safety stop fired."})),
                      field("synthetic", boolean(), doc({"`true` only in `mock-devices` builds."})),
                  });
  });
}

DataType register_sampler_options(TypeCollection& types) {
  return types.define(telemetry_module, "SamplerOptions", [](TypeCollection&) {
    return record(doc({"Options for a telemetry run (SOT §6.3)."}), rename_all(RenameRule::CamelCase),
                  {
                      field("temp_limit_c", nullable(u8()),
                            doc({"Temperature safety limit in °C; `None` disables the safety stop."})),
                      field("adapter_luid", nullable(string()),
                            doc({"Adapter LUID in the `0x<high>_0x<low>` form of [`AdapterInfo`], used to",
                                 "target the PDH GPU-memory counters at one adapter. `None` sums the",
                                 "counters over all adapters."})),
                  });
  });
}

// Describes a channel carrying TelemetrySample, the shell::Channel<TelemetrySample> that
// start_telemetry_sampler takes and the sampler thread sends on.
DataType telemetry_sample_channel_type(TypeCollection& types) { return channel_of(register_telemetry_sample(types)); }

}  // namespace morlinex::gpu
