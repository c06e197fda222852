#include "platform/windows_command_line.h"

namespace morlinex::platform {

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes is literal unless a quotation mark follows it; then each of
    // them needs a partner, and the mark itself one more.
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');  // before the closing quotation mark
  out.push_back('"');
  return out;
}

std::string windows_command_line(std::string_view program, std::span<const std::string> arguments) {
  std::string line = quote_windows_argument(program);
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    line += quote_windows_argument(argument);
  }
  return line;
}

}  // namespace morlinex::platform
