#pragma once
// The process environment, as far as the back end reads it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace morlinex::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  /// The variable's value as a path (UTF-16 on Windows, bytes elsewhere); none when unset.
  virtual std::optional<std::filesystem::path> path_variable(std::string_view name) const = 0;
};

}  // namespace morlinex::platform
