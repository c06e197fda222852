#pragma once
// The platform of the console host: the real Windows APIs in the Windows build, the
// simulated machine (from a profile file or the embedded default) in the native build.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace morlinex::platform {

struct HostOptions {
  std::optional<std::string> machine_profile_path;  // ignored by the Windows build
};

std::expected<std::unique_ptr<Platform>, std::string> make_host_platform(const HostOptions& options);

}  // namespace morlinex::platform
