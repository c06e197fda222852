// open_logs_folder, open_ms_settings and reset_all_data.

#include <mutex>

#include "dispatch/arguments.h"
#include "state/app_state.h"
#include "system/system.h"

namespace morlinex {

namespace {

void open_logs_folder_command(CommandContext& context, shell::Invocation& invocation) {
  answer(invocation, open_logs_folder(context.platform));
}

void open_ms_settings_command(CommandContext& context, shell::Invocation& invocation) {
  ARG_OR_REJECT(invocation, uri, Arguments(invocation).required<json::read_string>("uri"));
  answer(invocation, open_ms_settings(context.platform, uri));
}

// Calls run in parallel: the reset holds the history lock (no history command is
// half-way through history.json) and then the settings writer lock (no save_settings
// is half-way through settings.json) for its whole run.
void reset_all_data_command(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  std::scoped_lock history(context.data_locks.history);
  std::scoped_lock settings_writer(state.settings_writer);
  answer(invocation, reset_all_data(context.platform, state));
}

constexpr CommandEntry entries[] = {
    {"open_logs_folder", &open_logs_folder_command},
    {"open_ms_settings", &open_ms_settings_command},
    {"reset_all_data", &reset_all_data_command},
};

}  // namespace

std::span<const CommandEntry> system_commands() { return entries; }

}  // namespace morlinex
