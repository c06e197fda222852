#pragma once

#include <array>
#include <string_view>

#include "dispatch/command.h"

namespace morlinex {

/// Runs the command the invocation names and returns true once it has answered;
/// returns false, without answering, for a name that is no command.
bool invoke_handler(CommandContext& context, shell::Invocation invocation);

/// Every command name, in the order of the typed command collection.
extern const std::array<std::string_view, 57> all_command_names;

/// Whether a command of this name is served by this build.
bool is_dispatched(std::string_view name);

}  // namespace morlinex
