/*
 * Checks that each shared case's argument quotes to its expected text, and that
 * windows_command_line joins the program and arguments with single blanks.
 */
#include <gtest/gtest.h>

#include "platform/windows_command_line.h"
#include "support/command_line_cases.h"

namespace morlinex::platform {
namespace {

TEST(WindowsCommandLine, QuotesEachArgumentOnlyWhenItMustAndEscapesItsQuotes) {
  for (const auto& c : testing::command_line_cases()) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted);
}

TEST(WindowsCommandLine, JoinsTheProgramAndItsArgumentsWithBlanks) {
  const std::vector<std::string> arguments = {"/C", "start", "", "ms-settings:privacy-microphone"};
  EXPECT_EQ(windows_command_line("C:\\windows\\system32\\cmd.exe", arguments),
            "C:\\windows\\system32\\cmd.exe /C start \"\" ms-settings:privacy-microphone");
  // A program path holding a blank is quoted even with no arguments, and nothing trails it.
  EXPECT_EQ(windows_command_line("C:\\Program Files\\x.exe", {}), "\"C:\\Program Files\\x.exe\"");
}

}  // namespace
}  // namespace morlinex::platform
