/*
 * Looks up path variables in a map of test overrides before the real process environment. A stored
 * path replaces the variable, a stored empty optional hides it, and no entry falls through to the
 * process.
 */
#include "platform/sim/environment.h"

namespace morlinex::platform::sim {

SimEnvironment::SimEnvironment(std::unique_ptr<Environment> process) : process_(std::move(process)) {}

void SimEnvironment::set(std::string_view name, std::filesystem::path value) {
  overrides_[std::string(name)] = std::move(value);
}

void SimEnvironment::unset(std::string_view name) { overrides_[std::string(name)] = std::nullopt; }

// Erasing the entry, rather than storing nullopt, lets the process value through again.
void SimEnvironment::reset(std::string_view name) {
  const auto it = overrides_.find(name);
  if (it != overrides_.end()) overrides_.erase(it);
}

std::optional<std::filesystem::path> SimEnvironment::path_variable(std::string_view name) const {
  const auto it = overrides_.find(name);
  if (it != overrides_.end()) return it->second;
  return process_->path_variable(name);
}

}  // namespace morlinex::platform::sim
