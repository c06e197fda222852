// The start-with-Windows entry as a value under the current user's Run key, on Wine's
// real registry.

#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/win32/registry.h"

namespace morlinex::platform::win32 {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RunKeyEntry : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, name.c_str()); }

  std::optional<std::wstring> stored_command() const {
    wchar_t buffer[2048] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(buffer);
  }

  std::wstring name = L"Morlinex Test " + std::to_wstring(std::random_device{}());
  std::unique_ptr<AutoStart> autostart = make_autostart(name);
};

TEST_F(RunKeyEntry, EnableWritesTheQuotedProgramAndDisableRemovesIt) {
  EXPECT_EQ(autostart->is_enabled(), false);
  ASSERT_TRUE(autostart->enable().has_value());
  EXPECT_EQ(autostart->is_enabled(), true);

  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  EXPECT_EQ(stored_command(), L"\"" + std::wstring(module) + L"\"");

  ASSERT_TRUE(autostart->enable().has_value()) << "enabling twice is fine";
  ASSERT_TRUE(autostart->disable().has_value());
  EXPECT_EQ(autostart->is_enabled(), false);
  EXPECT_FALSE(stored_command().has_value());
  EXPECT_TRUE(autostart->disable().has_value()) << "disabling an absent entry is fine";
}

TEST_F(RunKeyEntry, AnEntryOfAnotherTypeStillCountsAsEnabled) {
  const std::wstring expand = L"%ProgramFiles%\\Morlinex\\morlinex.exe";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key, name.c_str(), REG_EXPAND_SZ, expand.c_str(),
                            static_cast<DWORD>((expand.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(autostart->is_enabled(), true);
  ASSERT_TRUE(autostart->disable().has_value());
  EXPECT_EQ(autostart->is_enabled(), false);

  const DWORD odd = 1;
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run_key, name.c_str(), REG_DWORD, &odd, sizeof odd), ERROR_SUCCESS);
  EXPECT_EQ(autostart->is_enabled(), true);
  ASSERT_TRUE(autostart->enable().has_value());
  EXPECT_TRUE(stored_command().has_value()) << "enable replaces it with the program's command";
}

}  // namespace
}  // namespace morlinex::platform::win32
