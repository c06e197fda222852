// get_app_info.

#include "app_info/app_info.h"
#include "dispatch/arguments.h"

namespace morlinex {

namespace {

// Answers the caller with the AppInfo, or with the error get_app_info returned.
void get_app_info_command(CommandContext& context, shell::Invocation& invocation) {
  answer(invocation, get_app_info(context.platform));
}

constexpr CommandEntry entries[] = {
    {"get_app_info", &get_app_info_command},
};

}  // namespace

// Exposes the one-entry table of this area's commands.
std::span<const CommandEntry> app_info_commands() { return entries; }

}  // namespace morlinex
