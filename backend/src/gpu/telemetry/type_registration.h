#pragma once
// How the telemetry sample, its options and its channel look to the bindings.

#include "bindings/registry.h"

namespace morlinex::gpu {

bindings::DataType register_temp_source(bindings::TypeCollection& types);
bindings::DataType register_telemetry_sample(bindings::TypeCollection& types);
bindings::DataType register_sampler_options(bindings::TypeCollection& types);
/// The `onSample` argument of gpu_start_telemetry: a channel of TelemetrySample.
bindings::DataType telemetry_sample_channel_type(bindings::TypeCollection& types);

}  // namespace morlinex::gpu
