/*
 * Holds the shared parts of argument reading and answering: the map check behind every lookup,
 * rejection with a shell string, the AppState lookup, and the answer for commands without a value.
 */
#include "dispatch/arguments.h"

#include "state/app_state.h"

namespace morlinex {

std::expected<const json::Value*, std::string> Arguments::lookup(std::string_view key) const {
  if (!args_.is_object()) {
    return std::unexpected(shell::argument_error(
        command_, key, "invalid type: " + json::describe(args_) + ", expected a map of arguments"));
  }
  // A missing key gives null, which required() reports as a missing argument and optional() reads
  // as none.
  return args_.find(key);
}

void reject_with_shell_error(shell::Invocation& invocation, std::string_view text) {
  json::Writer w;
  w.string(text);
  // The text goes out as a JSON string, so the rejection payload is quoted.
  invocation.resolver->reject(w.text());
}

AppState* lookup_app_state(CommandContext& context, shell::Invocation& invocation) {
  AppState* state = context.shell.state<AppState>().get();
  if (state == nullptr) reject_with_shell_error(invocation, shell::missing_state_error(invocation.command, "AppState"));
  return state;
}

void answer(shell::Invocation& invocation, AppResult<void> result) {
  if (result) {
    invocation.resolver->resolve(json::Text{"null"});
  } else {
    invocation.resolver->reject(app_error_to_json(std::move(result).error()));
  }
}

}  // namespace morlinex
