#pragma once
// What every command body receives, and how a command is listed with the invoke handler.

#include <mutex>
#include <span>
#include <string_view>

#include "history/cuid2.h"
#include "platform/platform.h"
#include "platform/shell.h"

namespace morlinex {

/// Locks of the application-data files that commands share but AppState does not hold
/// (the history commands do not use AppState). Order: `history` before AppState's
/// settings writer lock.
struct DataFolderLocks {
  std::mutex history;
  // Ids of saved results are made under `history`; the generator's counter and random
  // fingerprint last as long as the process, as the id scheme needs.
  history::IdGenerator history_ids;
};

struct CommandContext {
  shell::Shell& shell;
  platform::Platform& platform;
  DataFolderLocks& data_locks;
};

/// Reads the arguments, runs the command and answers the invocation exactly once.
using CommandBody = void (*)(CommandContext& context, shell::Invocation& invocation);

struct CommandEntry {
  std::string_view name;
  CommandBody run;
};

// The commands each subsystem serves, in any order; the invoke handler keeps the
// canonical order.
std::span<const CommandEntry> settings_commands();
std::span<const CommandEntry> app_info_commands();
std::span<const CommandEntry> system_commands();
std::span<const CommandEntry> gamepad_commands();
std::span<const CommandEntry> gpu_commands();
std::span<const CommandEntry> audio_commands();
std::span<const CommandEntry> history_commands();

}  // namespace morlinex
