#pragma once
// Arguments and the command-line text Windows programs split back into them; shared by
// the portable test and the Wine test that asks CommandLineToArgvW itself.

#include <string>
#include <vector>

namespace morlinex::testing {

struct CommandLineCase {
  std::string argument;
  std::string quoted;
};

inline const std::vector<CommandLineCase>& command_line_cases() {
  static const std::vector<CommandLineCase> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"/C", "/C"},
      {"ms-settings:privacy-microphone", "ms-settings:privacy-microphone"},
      {"C:\\Users\\A B\\AppData\\Roaming\\Vantrove\\Morlinex\\logs",
       "\"C:\\Users\\A B\\AppData\\Roaming\\Vantrove\\Morlinex\\logs\""},
      {"C:\\no blanks\\", "\"C:\\no blanks\\\\\""},
      {"C:\\plain\\", "C:\\plain\\"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"tab\there", "\"tab\there\""},
      {"\"", "\"\\\"\""},
      {"é ü", "\"é ü\""},
  };
  return cases;
}

}  // namespace morlinex::testing
