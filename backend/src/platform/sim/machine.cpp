/*
 * Builds the simulated machine: each component is created, a raw pointer to it is kept for the
 * typed accessors, default data is loaded into it, and ownership moves into one Platform. A
 * profile then lays its sections over that standard machine one at a time and stops at the first
 * section that fails to read. The text and file entry points parse or read first, then hand over
 * to from_profile.
 */
#include "platform/sim/machine.h"

#include "json/parse.h"
#include "json/read.h"

namespace morlinex::platform::sim {

Machine::Machine() : platform_(std::make_unique<Platform>()) {
  auto environment = std::make_unique<SimEnvironment>(make_process_environment());
  auto registry = std::make_unique<SimRegistry>();
  auto autostart = std::make_unique<SimAutoStart>();
  // The raw pointers are taken before each std::move below, because the unique_ptr is empty
  // afterwards. They stay valid as long as platform_, or whoever receives it from
  // release_platform, owns the components.
  environment_ = environment.get();
  registry_ = registry.get();
  autostart_ = autostart.get();
  load_default_registry(*registry_);
  platform_->environment = std::move(environment);
  platform_->files = make_native_file_system();
  platform_->registry = std::move(registry);
  platform_->autostart = std::move(autostart);
  auto audio = std::make_unique<SimAudio>();
  audio_ = audio.get();
  load_default_audio(*audio_);
  platform_->audio_devices = std::move(audio);
  auto core_audio = std::make_unique<SimCoreAudio>();
  core_audio_ = core_audio.get();
  platform_->core_audio = std::move(core_audio);

  auto clock = std::make_unique<SimClock>(make_system_clock());
  auto processes = std::make_unique<SimProcesses>();
  clock_ = clock.get();
  processes_ = processes.get();
  platform_->clock = std::move(clock);
  platform_->processes = std::move(processes);
  // The GPU comes last because make_gpu writes the display-adapter class key into the registry,
  // which must already exist and hold the default registry.
  make_gpu();
}

void Machine::make_gpu() {
  auto graphics = std::make_unique<SimGraphics>();
  auto counters = std::make_unique<SimPerformanceCounters>();
  auto nvml = std::make_unique<SimNvml>();
  graphics_ = graphics.get();
  counters_ = counters.get();
  nvml_ = nvml.get();
  load_default_gpu(SimGpu{*graphics_, *counters_, *nvml_});
  load_default_display_class_key(*registry_);
  // The display settings keep a reference to the graphics, which platform_ owns from the next line
  // on. Modes are read at call time, so later profile changes to the graphics show through.
  platform_->display_settings = std::make_unique<SimDisplaySettings>(*graphics_);
  platform_->graphics = std::move(graphics);
  platform_->performance_counters = std::move(counters);
  platform_->nvml = std::move(nvml);
}

std::unique_ptr<Machine> Machine::standard() { return std::unique_ptr<Machine>(new Machine()); }

std::expected<std::unique_ptr<Machine>, std::string> Machine::from_profile(const json::Value& profile) {
  if (!profile.is_object()) return std::unexpected("a machine profile must be a JSON object");
  auto machine = standard();
  // The whole profile is kept on the platform as given, including sections this function does not
  // read.
  machine->platform_->profile = profile;
  auto section_error = [](std::string_view name, const json::ReadError& e) {
    return "machine profile section \"" + std::string(name) + "\": " + e.located().text();
  };
  if (const json::Value* registry = profile.find("registry")) {
    // Only the registry is cleared before its section loads. Every other section is handed to its
    // component, which decides how it combines with the defaults.
    machine->registry_->clear();
    if (auto r = machine->registry_->load_profile_section(*registry); !r) {
      return std::unexpected(section_error("registry", r.error()));
    }
  }
  if (const json::Value* gpu = profile.find("gpu")) {
    const SimGpu parts{*machine->graphics_, *machine->counters_, *machine->nvml_};
    // One gpu section configures the graphics, the performance counters and NVML together, passed
    // as a single SimGpu.
    if (auto r = load_gpu_profile_section(*gpu, parts); !r) return std::unexpected(section_error("gpu", r.error()));
  }
  if (const json::Value* autostart = profile.find("autostart")) {
    if (auto r = machine->autostart_->load_profile_section(*autostart); !r) {
      return std::unexpected(section_error("autostart", r.error()));
    }
  }
  if (const json::Value* audio = profile.find("audio")) {
    if (auto r = machine->audio_->load_profile_section(*audio); !r) {
      return std::unexpected(section_error("audio", r.error()));
    }
  }
  if (const json::Value* endpoints = profile.find("audioEndpoints")) {
    if (auto r = machine->core_audio_->load_profile_section(*endpoints); !r) {
      return std::unexpected(section_error("audioEndpoints", r.error()));
    }
  }
  if (const json::Value* processes = profile.find("processes")) {
    if (auto r = machine->processes_->load_profile_section(*processes); !r) {
      return std::unexpected(section_error("processes", r.error()));
    }
  }
  return machine;
}

std::expected<std::unique_ptr<Machine>, std::string> Machine::from_profile_text(std::string_view text) {
  auto profile = json::parse(text);
  // A parse error gets the prefix "machine profile: ", while section errors name their section
  // instead.
  if (!profile) return std::unexpected("machine profile: " + profile.error().text());
  return from_profile(*profile);
}

std::expected<std::unique_ptr<Machine>, std::string> Machine::from_profile_file(const std::filesystem::path& file) {
  auto files = make_native_file_system();
  auto text = files->read_file(file);
  // The file is read through the native file system, not the machine's own, so the path is a real
  // one.
  if (!text) return std::unexpected("machine profile " + file.string() + ": " + text.error().description);
  return from_profile_text(*text);
}

}  // namespace morlinex::platform::sim
