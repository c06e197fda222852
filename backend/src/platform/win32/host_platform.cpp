// The Windows build's host runs on the real machine.

#include "platform/host_platform.h"

#include "json/parse.h"
#include "platform/win32/processes.h"
#include "platform/win32/audio_devices.h"
#include "platform/win32/core_audio.h"
#include "platform/win32/gpu.h"
#include "platform/win32/registry.h"

namespace morlinex::platform {

// Builds a Platform whose services are all the Windows implementations. Only when a machine
// profile path is given, it reads that file through the new file system and parses it as JSON.
// Either failure returns a message prefixed "machine profile: ", and the partly built platform is
// discarded.
std::expected<std::unique_ptr<Platform>, std::string> make_host_platform(const HostOptions& options) {
  auto platform = std::make_unique<Platform>();
  platform->environment = make_process_environment();
  platform->files = make_native_file_system();
  platform->registry = win32::make_registry();
  platform->autostart = win32::make_autostart(L"Vantrove Morlinex");
  platform->clock = make_system_clock();
  platform->processes = win32::make_processes();
  platform->audio_devices = win32::make_audio_devices();
  platform->core_audio = win32::make_core_audio();
  platform->graphics = win32::make_graphics();
  platform->display_settings = win32::make_display_settings();
  platform->performance_counters = win32::make_performance_counters();
  platform->nvml = win32::make_nvml();
  if (options.machine_profile_path) {
    // Only the stand-ins of outside services read a profile on Windows.
    auto text = platform->files->read_file(*options.machine_profile_path);
    if (!text) return std::unexpected("machine profile: " + text.error().description);
    auto profile = json::parse(*text);
    if (!profile) return std::unexpected("machine profile: " + profile.error().text());
    platform->profile = std::move(*profile);
  }
  return platform;
}

}  // namespace morlinex::platform
