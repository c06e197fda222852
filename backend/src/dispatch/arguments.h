#pragma once
// Reading a command's arguments and answering its invocation, the same way for every
// command: the state lookup first, then each argument by its camelCase key in parameter
// order (the first bad one rejects the call with the shell's string), then one answer.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dispatch/command.h"
#include "error/error.h"
#include "error/error_json.h"
#include "json/read.h"
#include "json/write.h"

namespace morlinex {

struct AppState;

class Arguments {
 public:
  explicit Arguments(const shell::Invocation& invocation) : command_(invocation.command), args_(invocation.args) {}

  /// A member that must be present and have the reader's form.
  template <auto Reader>
  std::expected<json::read_type_t<Reader>, std::string> required(std::string_view key) const {
    auto member = lookup(key);
    if (!member) return std::unexpected(std::move(member).error());
    if (*member == nullptr) return std::unexpected(shell::missing_argument_error(command_, key));
    auto value = Reader(**member);
    if (!value) return std::unexpected(shell::argument_error(command_, key, value.error().message));
    return std::move(*value);
  }

  /// A member that may be missing or null (none), else has the reader's form.
  template <auto Reader>
  std::expected<std::optional<json::read_type_t<Reader>>, std::string> optional(std::string_view key) const {
    auto member = lookup(key);
    if (!member) return std::unexpected(std::move(member).error());
    if (*member == nullptr || (*member)->is_null()) return std::optional<json::read_type_t<Reader>>{};
    auto value = Reader(**member);
    if (!value) return std::unexpected(shell::argument_error(command_, key, value.error().message));
    return std::optional<json::read_type_t<Reader>>{std::move(*value)};
  }

  /// A streaming channel named by the front end.
  template <class Message>
  std::expected<shell::Channel<Message>, std::string> channel(const shell::Shell& shell, std::string_view key) const {
    auto member = lookup(key);
    if (!member) return std::unexpected(std::move(member).error());
    if (*member == nullptr) return std::unexpected(shell::missing_argument_error(command_, key));
    auto sink = shell.channel(**member);
    if (!sink) return std::unexpected(shell::argument_error(command_, key, sink.error()));
    return shell::Channel<Message>(std::move(*sink));
  }

 private:
  std::expected<const json::Value*, std::string> lookup(std::string_view key) const;

  std::string_view command_;
  const json::Value& args_;
};

/// Rejects with one of the shell's own error strings.
void reject_with_shell_error(shell::Invocation& invocation, std::string_view text);

/// Looks up AppState through the shell; rejects the call and gives null when none is managed.
AppState* lookup_app_state(CommandContext& context, shell::Invocation& invocation);

void answer(shell::Invocation& invocation, AppResult<void> result);

template <class T>
void answer(shell::Invocation& invocation, const AppResult<T>& result) {
  if (result) {
    invocation.resolver->resolve(json::to_json_text(*result));
  } else {
    invocation.resolver->reject(app_error_to_json(result.error()));
  }
}

template <class T>
void answer_value(shell::Invocation& invocation, const T& value) {
  invocation.resolver->resolve(json::to_json_text(value));
}

}  // namespace morlinex

// Binds `name` to an argument or returns from the command body after rejecting the call.
#define ARG_OR_REJECT(invocation, name, ...)                           \
  auto name##_argument_ = (__VA_ARGS__);                               \
  if (!name##_argument_) {                                             \
    ::morlinex::reject_with_shell_error(invocation, name##_argument_.error()); \
    return;                                                            \
  }                                                                    \
  auto name = std::move(*name##_argument_)

// Binds `name` to the managed AppState or returns after the shell's rejection.
#define STATE_OR_REJECT(context, invocation, name)                      \
  ::morlinex::AppState* name##_pointer_ = ::morlinex::lookup_app_state(context, invocation); \
  if (name##_pointer_ == nullptr) return;                              \
  ::morlinex::AppState& name = *name##_pointer_
