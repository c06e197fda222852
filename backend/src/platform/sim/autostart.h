#pragma once
// The start-with-Windows entry of a simulated machine, with failures a test can inject.

#include <optional>
#include <string>

#include "json/read.h"
#include "platform/autostart.h"

namespace morlinex::platform::sim {

class SimAutoStart final : public AutoStart {
 public:
  bool enabled = false;
  std::optional<std::string> fail_is_enabled;
  std::optional<std::string> fail_enable;
  std::optional<std::string> fail_disable;
  int enable_calls = 0;
  int disable_calls = 0;

  /// "autostart": {"enabled": bool, "failIsEnabled"/"failEnable"/"failDisable": "text"}
  json::ReadStatus load_profile_section(const json::Value& section);

  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;
};

}  // namespace morlinex::platform::sim
