// get_settings and save_settings.

#include "dispatch/arguments.h"
#include "settings/settings.h"
#include "state/app_state.h"

namespace morlinex {

namespace {

AppError autostart_failure(const std::string& reason) {
  return AppError{ErrorCode::Internal, "autostart update failed: " + reason};
}

/// Brings the start-with-Windows entry into step with the saved record.
AppResult<void> reconcile_autostart(platform::AutoStart& autostart, bool wanted) {
  auto enabled = autostart.is_enabled();
  if (!enabled) return std::unexpected(autostart_failure(enabled.error()));
  if (wanted == *enabled) return {};
  auto changed = wanted ? autostart.enable() : autostart.disable();
  if (!changed) return std::unexpected(autostart_failure(changed.error()));
  return {};
}

void get_settings(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  answer_value(invocation, state.settings_copy());
}

void save_settings(CommandContext& context, shell::Invocation& invocation) {
  platform::AutoStart* autostart = context.shell.autostart();
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, settings, Arguments(invocation).required<read_settings>("settings"));
  // The writer lock also covers the reconciliation: two saves that overlapped there
  // could leave the entry following the earlier record while the later one is stored.
  std::unique_lock writer(state.settings_writer);
  if (auto persisted = persist_settings(context.platform, settings); !persisted) {
    return answer(invocation, std::move(persisted));
  }
  state.store_settings(settings);
  if (autostart == nullptr) {
    return answer(invocation, AppResult<void>(std::unexpected(autostart_failure("no auto-start facility is registered"))));
  }
  auto reconciled = reconcile_autostart(*autostart, settings.start_with_windows);
  writer.unlock();
  if (!reconciled) return answer(invocation, std::move(reconciled));
  answer_value(invocation, settings);
}

constexpr CommandEntry entries[] = {
    {"get_settings", &get_settings},
    {"save_settings", &save_settings},
};

}  // namespace

std::span<const CommandEntry> settings_commands() { return entries; }

}  // namespace morlinex
