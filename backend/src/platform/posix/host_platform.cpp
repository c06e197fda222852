// The native build's host runs on the simulated machine.

#include "platform/host_platform.h"

#include "platform/sim/machine.h"

namespace morlinex::platform {

std::expected<std::unique_ptr<Platform>, std::string> make_host_platform(const HostOptions& options) {
  if (!options.machine_profile_path) return sim::Machine::standard()->release_platform();
  auto machine = sim::Machine::from_profile_file(*options.machine_profile_path);
  if (!machine) return std::unexpected(machine.error());
  return (*machine)->release_platform();
}

}  // namespace morlinex::platform
