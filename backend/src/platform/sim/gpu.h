#pragma once
// The GPU components of a simulated machine, configured together from the profile's
// "gpu" section.

#include "json/read.h"
#include "platform/sim/graphics.h"
#include "platform/sim/nvml.h"
#include "platform/sim/performance_counters.h"

namespace morlinex::platform::sim {

struct SimGpu {
  SimGraphics& graphics;
  SimPerformanceCounters& counters;
  SimNvml& nvml;
};

/// The default machine's adapters, displays, counters and NVML.
void load_default_gpu(const SimGpu& gpu);

/// "gpu": {"adapters", "failCreateFactory", "failEnumAdapters", "pdh", "nvml"}; each key
/// left out keeps the default machine's setup of its part.
json::ReadStatus load_gpu_profile_section(const json::Value& section, const SimGpu& gpu);

}  // namespace morlinex::platform::sim
