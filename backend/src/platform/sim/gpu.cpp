/*
 * Configures the three GPU parts together: graphics, performance counters and NVML. They are set
 * either to the default machine or from the profile's gpu section.
 */
#include "platform/sim/gpu.h"

#include "platform/sim/profile_reading.h"

namespace morlinex::platform::sim {

void load_default_gpu(const SimGpu& gpu) {
  load_default_graphics(gpu.graphics);
  load_default_performance_counters(gpu.counters);
  gpu.nvml.set_setup(default_nvml_setup());
}

json::ReadStatus load_gpu_profile_section(const json::Value& section, const SimGpu& gpu) {
  // Unknown keys are rejected first. Graphics then receives the whole section, while pdh and nvml
  // are loaded only when present.
  TRY(profile::only_known_keys(section, "the \"gpu\" section",
                               {"adapters", "failCreateFactory", "failEnumAdapters", "pdh", "nvml"}));
  TRY(gpu.graphics.load_profile_section(section));
  if (const json::Value* pdh = section.find("pdh")) TRY(gpu.counters.load_profile_section(*pdh));
  if (const json::Value* nvml = section.find("nvml")) TRY(gpu.nvml.load_profile_section(*nvml));
  return {};
}

}  // namespace morlinex::platform::sim
