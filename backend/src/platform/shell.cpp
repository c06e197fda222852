/*
 * Builds the plain-string messages the shell rejects calls with, and turns a front-end callback
 * name into its channel sink. A name must carry the exact prefix followed only by decimal digits
 * that fit in 32 bits; only then is the factory asked for the sink.
 */
#include "platform/shell.h"

#include <charconv>

#include "json/read.h"

namespace morlinex::shell {

std::string unknown_command_error(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

std::string missing_state_error(std::string_view command, std::string_view type_name) {
  return "state `" + std::string(type_name) + "` is not managed for command `" + std::string(command) + "`";
}

std::string missing_argument_error(std::string_view command, std::string_view key) {
  // Example: command "save" and key "path" give "invalid args `path` for command `save`: missing
  // required key path".
  return argument_error(command, key, "missing required key " + std::string(key));
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::expected<std::uint32_t, std::string> parse_channel_name(const json::Value& argument) {
  constexpr std::string_view prefix = "__CHANNEL__:";
  const std::string expected = "expected a channel name of the form __CHANNEL__:<n>";
  if (!argument.is_string()) return std::unexpected("invalid type: " + json::describe(argument) + ", " + expected);
  const std::string& name = argument.as_string();
  // The name is quoted as JSON so a quote or a control character in it cannot blur
  // where the name ends in the message.
  const auto refusal = [&] {
    std::string message = "invalid channel name ";
    json::append_quoted(message, name);
    return std::unexpected(message + ", " + expected);
  };
  if (!name.starts_with(prefix)) return refusal();
  const std::string_view digits = std::string_view(name).substr(prefix.size());
  std::uint32_t id = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The digit check refuses an empty number; the ptr check refuses trailing characters, and ec
  // refuses values too large for 32 bits. Example: "__CHANNEL__:7" gives 7, while "__CHANNEL__:7x"
  // and "__CHANNEL__:" are refused.
  const bool all_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!all_digits || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return refusal();
  return id;
}

std::expected<std::shared_ptr<ChannelSink>, std::string> Shell::channel(const json::Value& argument) const {
  auto id = parse_channel_name(argument);
  if (!id) return std::unexpected(id.error());
  // The number goes to the factory as is, and whatever sink it returns is the result.
  return channels_(*id);
}

}  // namespace morlinex::shell
