// The process environment through GetEnvironmentVariableW.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace morlinex::platform {
namespace {

TEST(Win32Environment, UnsetEmptyLongAndNonAsciiValues) {
  const wchar_t* name = L"MORLINEX_TEST_VARIABLE";
  auto env = make_process_environment();
  struct Case {
    const char* label;
    const wchar_t* value;  // null: unset
  };
  const std::wstring long_value(32000, L'x');
  // Holds a lone high surrogate, which has no valid UTF-8 form, so the test expects the native
  // wide string to come back unchanged unit for unit.
  const std::wstring odd{L'C', L':', L'\\', static_cast<wchar_t>(0xD800), L'\x00E9'};
  const Case cases[] = {
      {"unset", nullptr},
      {"empty", L""},
      {"plain", L"C:\\Users\\A\\AppData\\Roaming"},
      {"longer than any path buffer (the system keeps up to 32767)", long_value.c_str()},
      {"unpaired surrogate and accent", odd.c_str()},
  };
  for (const auto& c : cases) {
    // A null value asks SetEnvironmentVariableW to delete the variable, and its return is not
    // required there, since the variable may already be absent.
    ASSERT_TRUE(SetEnvironmentVariableW(name, c.value) || c.value == nullptr) << c.label;
    const auto read = env->path_variable("MORLINEX_TEST_VARIABLE");
    if (c.value == nullptr) {
      EXPECT_FALSE(read.has_value()) << c.label;
    } else {
      ASSERT_TRUE(read.has_value()) << c.label;
      EXPECT_TRUE(read->native() == std::wstring(c.value)) << c.label << ": " << read->native().size() << " units";
    }
  }
  // Deletes the variable so later tests in this process do not see the last case's value.
  SetEnvironmentVariableW(name, nullptr);
}

}  // namespace
}  // namespace morlinex::platform
