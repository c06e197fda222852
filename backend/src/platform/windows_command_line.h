#pragma once
// The command line of a Windows process, built so that the program's own start-up code
// (CommandLineToArgvW and the C runtime's parser) splits it back into exactly the
// arguments given: blanks and quotes inside an argument never start another one.

#include <span>
#include <string>
#include <string_view>

namespace morlinex::platform {

/// One argument quoted when it needs to be: empty, or holding a blank, a tab, a line
/// feed, a vertical tab or a quotation mark. Backslashes are doubled only where they
/// come before a quotation mark (the argument's own or the closing one).
std::string quote_windows_argument(std::string_view argument);

/// The program (argument 0) and every argument, quoted and joined with one blank.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

}  // namespace morlinex::platform
