/*
 * Simulates the start-with-Windows entry for tests: each call first checks its injected failure
 * text and returns it as the error without changing `enabled`, while enable and disable count
 * every call, failed or not. The profile loader sets `enabled` and the three failure texts from an
 * optional section.
 */
#include "platform/sim/autostart.h"

namespace morlinex::platform::sim {

std::expected<bool, std::string> SimAutoStart::is_enabled() {
  if (fail_is_enabled) return std::unexpected(*fail_is_enabled);
  return enabled;
}

std::expected<void, std::string> SimAutoStart::enable() {
  ++enable_calls;
  // Counted before the failure check, so failed attempts still show in `enable_calls`.
  if (fail_enable) return std::unexpected(*fail_enable);
  enabled = true;
  return {};
}

std::expected<void, std::string> SimAutoStart::disable() {
  ++disable_calls;
  if (fail_disable) return std::unexpected(*fail_disable);
  enabled = false;
  return {};
}

json::ReadStatus SimAutoStart::load_profile_section(const json::Value& section) {
  if (!section.is_object()) return std::unexpected(json::invalid_type(section, "struct AutoStart"));
  if (const json::Value* v = section.find("enabled")) {
    auto b = json::read_bool(*v);
    if (!b) return std::unexpected(b.error());
    enabled = *b;
  }
  // An absent key leaves the slot as it was.
  auto failure = [&](std::string_view key, std::optional<std::string>& slot) -> json::ReadStatus {
    if (const json::Value* v = section.find(key)) {
      auto s = json::read_nullable<json::read_string>(*v);
      if (!s) return std::unexpected(s.error());
      slot = *s;
    }
    return {};
  };
  // Keys are applied in order, so an error returns with `enabled` and earlier slots already
  // changed.
  if (auto r = failure("failIsEnabled", fail_is_enabled); !r) return r;
  if (auto r = failure("failEnable", fail_enable); !r) return r;
  return failure("failDisable", fail_disable);
}

}  // namespace morlinex::platform::sim
