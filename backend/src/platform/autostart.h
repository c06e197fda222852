#pragma once
// The shell's auto-start facility: whether the application starts with Windows.

#include <expected>
#include <string>

namespace morlinex::platform {

class AutoStart {
 public:
  virtual ~AutoStart() = default;
  /// Failures carry the facility's own description.
  virtual std::expected<bool, std::string> is_enabled() = 0;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace morlinex::platform
