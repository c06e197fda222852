#pragma once
// A simulated machine: the platform of the native build and of the tests. Each section
// of a machine profile configures one simulated component; a missing section gives
// that component the default machine's setup.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "json/value.h"
#include "platform/platform.h"
#include "platform/sim/audio.h"
#include "platform/sim/autostart.h"
#include "platform/sim/clock.h"
#include "platform/sim/core_audio.h"
#include "platform/sim/environment.h"
#include "platform/sim/gpu.h"
#include "platform/sim/processes.h"
#include "platform/sim/registry.h"

namespace morlinex::platform::sim {

class Machine {
 public:
  /// The embedded default machine.
  static std::unique_ptr<Machine> standard();
  static std::expected<std::unique_ptr<Machine>, std::string> from_profile(const json::Value& profile);
  static std::expected<std::unique_ptr<Machine>, std::string> from_profile_text(std::string_view text);
  static std::expected<std::unique_ptr<Machine>, std::string> from_profile_file(const std::filesystem::path& file);

  Platform& platform() { return *platform_; }
  /// Hands the platform over (the simulated components stay reachable through it).
  std::unique_ptr<Platform> release_platform() { return std::move(platform_); }

  SimEnvironment& environment() { return *environment_; }
  SimRegistry& registry() { return *registry_; }
  SimAutoStart& autostart() { return *autostart_; }
  SimClock& clock() { return *clock_; }
  SimProcesses& processes() { return *processes_; }
  SimAudio& audio() { return *audio_; }
  SimCoreAudio& core_audio() { return *core_audio_; }
  SimGraphics& graphics() { return *graphics_; }
  SimPerformanceCounters& performance_counters() { return *counters_; }
  SimNvml& nvml() { return *nvml_; }

 private:
  Machine();
  void make_gpu();

  std::unique_ptr<Platform> platform_;
  SimEnvironment* environment_ = nullptr;
  SimRegistry* registry_ = nullptr;
  SimAutoStart* autostart_ = nullptr;
  SimClock* clock_ = nullptr;
  SimProcesses* processes_ = nullptr;
  SimAudio* audio_ = nullptr;
  SimCoreAudio* core_audio_ = nullptr;
  // GPU tester
  SimGraphics* graphics_ = nullptr;
  SimPerformanceCounters* counters_ = nullptr;
  SimNvml* nvml_ = nullptr;
};

}  // namespace morlinex::platform::sim
