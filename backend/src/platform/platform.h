#pragma once
// Everything the back end asks of the machine, made once at start-up and handed to the
// commands. Which implementation stands behind each interface is decided only here.

#include <memory>

#include "platform/audio_devices.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/core_audio.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "json/value.h"
#include "platform/processes.h"
#include "platform/registry.h"
// GPU tester
#include "platform/graphics.h"
#include "platform/nvml.h"
#include "platform/performance_counters.h"

namespace morlinex::platform {

struct Platform {
  std::unique_ptr<Environment> environment;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<AutoStart> autostart;
  // Results history and system commands: the time stamped on saved results and
  // reports, and the programs the system commands start.
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Processes> processes;
  /// Audio devices and their input and output streams.
  std::unique_ptr<AudioDevices> audio_devices;
  /// Audio endpoint inventory (Core Audio), apart from the device layer that opens streams.
  std::unique_ptr<core_audio::CoreAudio> core_audio;

  // GPU tester: DXGI and Direct3D 11, display modes, performance counters, NVML.
  std::unique_ptr<Graphics> graphics;
  std::unique_ptr<DisplaySettings> display_settings;
  std::unique_ptr<PerformanceCounters> performance_counters;
  std::unique_ptr<Nvml> nvml;

  /// The machine profile the host was started with (an empty object when none): the
  /// stand-ins of outside services read their sections from it.
  json::Value profile = json::Value::object();
};

/// The process's own environment and file system (POSIX or Win32, by build).
std::unique_ptr<Environment> make_process_environment();
std::unique_ptr<FileSystem> make_native_file_system();

}  // namespace morlinex::platform
