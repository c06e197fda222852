#pragma once
// The process environment with variables a test can set or unset without touching the process.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace morlinex::platform::sim {

class SimEnvironment final : public Environment {
 public:
  explicit SimEnvironment(std::unique_ptr<Environment> process);

  void set(std::string_view name, std::filesystem::path value);
  void unset(std::string_view name);
  /// Back to the process's own value.
  void reset(std::string_view name);

  std::optional<std::filesystem::path> path_variable(std::string_view name) const override;

 private:
  std::unique_ptr<Environment> process_;
  std::map<std::string, std::optional<std::filesystem::path>, std::less<>> overrides_;
};

}  // namespace morlinex::platform::sim
