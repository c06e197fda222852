// The start-with-Windows entry as a value under the current user's Run key, and the start-up
// list's companion value that can turn it off, on Wine's real registry.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/win32/registry.h"

namespace morlinex::platform::win32 {
namespace {

// Both keys live under HKEY_CURRENT_USER; the second holds the start-up list's companion value
// with the same name.
constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

using Bytes = std::vector<unsigned char>;

// Includes the terminating null; with 2-byte wchar_t, L"ab" gives (2+1)·2 = 6 bytes.
Bytes bytes_of(const std::wstring& text) {
  const auto* first = reinterpret_cast<const unsigned char*>(text.c_str());
  return Bytes(first, first + (text.size() + 1) * sizeof(wchar_t));
}

class RunKeyEntry : public ::testing::Test {
 protected:
  // Deletes both values by name; an absent value only makes the call fail, and that is ignored.
  void TearDown() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, name.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, approved_key, name.c_str());
  }

  void store(const wchar_t* key, DWORD type, const Bytes& data) const {
    // An ASSERT inside a void helper returns only from this helper, not from the calling test.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name.c_str(), type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }

  std::optional<std::wstring> stored_command() const {
    wchar_t buffer[2048] = {};
    DWORD size = sizeof buffer;
    // RRF_RT_REG_SZ accepts only REG_SZ, so a value of any other type reads as absent; size is in
    // bytes.
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(buffer);
  }

  bool has_value(const wchar_t* key) const {
    // With no buffers this only asks whether a value of any type exists; RRF_NOEXPAND is required
    // with RRF_RT_ANY.
    return RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }

  /// is_enabled in words that a failed expectation can print.
  std::string state() const {
    const auto enabled = autostart->is_enabled();
    // Prefixes errors so that a mismatch prints the failure text.
    if (!enabled) return "failed: " + enabled.error();
    return *enabled ? "on" : "off";
  }

  /// Whether the start-up list would show the entry as turned off.
  bool companion_turns_it_off() const {
    unsigned char data[64] = {};
    DWORD size = sizeof data;
    DWORD type = REG_NONE;
    if (RegGetValueW(HKEY_CURRENT_USER, approved_key, name.c_str(), RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS) {
      return false;
    }
    // Off when the value is binary, non-empty and has the low bit of its first byte set: 0x03 and
    // 0x07 are off, 0x02 is not.
    return type == REG_BINARY && size > 0 && (data[0] & 1) != 0;
  }

  static std::wstring own_command() {
    wchar_t module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The quoted path of this executable, which enable is expected to write.
    return L"\"" + std::wstring(module) + L"\"";
  }

  // A random suffix gives each fixture its own value name under the shared keys; it is declared
  // before autostart, so make_autostart receives the finished name.
  std::wstring name = L"Morlinex Test " + std::to_wstring(std::random_device{}());
  std::unique_ptr<AutoStart> autostart = make_autostart(name);
};

TEST_F(RunKeyEntry, EnableWritesTheQuotedProgramAndDisableRemovesIt) {
  // Compares equal only when is_enabled succeeded and returned false.
  EXPECT_EQ(autostart->is_enabled(), false);
  ASSERT_TRUE(autostart->enable().has_value());
  EXPECT_EQ(autostart->is_enabled(), true);
  EXPECT_EQ(stored_command(), own_command());

  ASSERT_TRUE(autostart->enable().has_value()) << "enabling twice is fine";
  ASSERT_TRUE(autostart->disable().has_value());
  EXPECT_EQ(autostart->is_enabled(), false);
  EXPECT_FALSE(stored_command().has_value());
  EXPECT_TRUE(autostart->disable().has_value()) << "disabling an absent entry is fine";
}

TEST_F(RunKeyEntry, OnlyACommandCountsAsAnEntry) {
  struct Case {
    const char* what;
    DWORD type;
    Bytes data;
    bool enabled;
  };
  const DWORD odd = 1;
  // The DWORD 1 as bytes in memory order.
  const auto* odd_bytes = reinterpret_cast<const unsigned char*>(&odd);
  const Case cases[] = {
      {"a command", REG_SZ, bytes_of(L"C:\\Morlinex\\morlinex.exe"), true},
      {"a command to expand", REG_EXPAND_SZ, bytes_of(L"%ProgramFiles%\\Morlinex\\morlinex.exe"), true},
      {"a number", REG_DWORD, Bytes(odd_bytes, odd_bytes + sizeof odd), false},
      {"bytes", REG_BINARY, Bytes{0x22, 0x43}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(run_key, c.type, c.data);
    // REG_EXPAND_SZ counts as on just like REG_SZ; a number or raw bytes do not.
    EXPECT_EQ(state(), c.enabled ? "on" : "off");
    ASSERT_TRUE(autostart->enable().has_value());
    // Whatever type was stored before, enable overwrites it with the program's own command.
    EXPECT_EQ(stored_command(), own_command()) << "enable writes the program's own command";
    EXPECT_EQ(state(), "on");
    ASSERT_TRUE(autostart->disable().has_value());
    EXPECT_FALSE(has_value(run_key));
  }
}

TEST_F(RunKeyEntry, TheStartUpListsCompanionCanTurnItOff) {
  struct Case {
    const char* what;
    std::optional<DWORD> type;  // none: no companion
    Bytes data;
    bool enabled;
  };
  const Bytes timestamp = {0x1c, 0x7a, 0x3e, 0x55, 0x9b, 0x2d, 0xda, 0x01};
  Bytes turned_off = {0x03, 0x00, 0x00, 0x00};
  // Four flag bytes whose first is 0x03, followed by eight bytes of time.
  turned_off.insert(turned_off.end(), timestamp.begin(), timestamp.end());
  // An empty binary companion or an odd first byte of another type does not turn the entry off.
  const Case cases[] = {
      {"no companion", std::nullopt, {}, true},
      {"turned on", REG_BINARY, Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"turned off, with its time", REG_BINARY, turned_off, false},
      {"one odd byte", REG_BINARY, Bytes{0x07}, false},
      {"empty", REG_BINARY, Bytes{}, true},
      {"another type with an odd first byte", REG_DWORD, Bytes{0x03, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store(run_key, REG_SZ, bytes_of(own_command()));
    if (c.type) store(approved_key, *c.type, c.data);
    EXPECT_EQ(state(), c.enabled ? "on" : "off");

    ASSERT_TRUE(autostart->enable().has_value());
    EXPECT_EQ(state(), "on");
    EXPECT_FALSE(companion_turns_it_off()) << "enable clears a companion that turns the entry off";

    // The companion is written again before disable, so disable must remove it even after enable
    // had cleared it.
    if (c.type) store(approved_key, *c.type, c.data);
    ASSERT_TRUE(autostart->disable().has_value());
    EXPECT_FALSE(has_value(run_key));
    EXPECT_FALSE(has_value(approved_key)) << "disable removes the companion too";
    EXPECT_EQ(state(), "off");
  }
}

TEST_F(RunKeyEntry, ACompanionWithoutACommandIsNoEntry) {
  // A companion alone reads as off, and disable still removes it.
  store(approved_key, REG_BINARY, Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(state(), "off");
  ASSERT_TRUE(autostart->disable().has_value());
  EXPECT_FALSE(has_value(approved_key));
}

}  // namespace
}  // namespace morlinex::platform::win32
