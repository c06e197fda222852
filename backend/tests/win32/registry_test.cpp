// The Win32 registry reads against Wine's real registry: values written under a key of
// the test's own below HKEY_LOCAL_MACHINE, read back through RegGetValueW.

#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "os_info/os_info.h"
#include "platform/win32/os_error.h"
#include "platform/win32/registry.h"

namespace morlinex::platform::win32 {
namespace {

// Each test gets its own key under HKEY_LOCAL_MACHINE. A random suffix keeps runs apart, and
// TearDown removes the key with everything below it.
class Win32RegistryRead : public ::testing::Test {
 protected:
  void SetUp() override {
    key = "SOFTWARE\\MorlinexTests\\registry-" + std::to_string(std::random_device{}());
    wide_key = widen(key);
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide_key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
  }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide_key.c_str()); }

  void set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, wide_key.c_str(), name, type, data, bytes), ERROR_SUCCESS);
  }
  void set_sz(const wchar_t* name, const std::wstring& text) {
    set(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  // The default buffer of 512 bytes holds 256 UTF-16 units, terminator included.
  std::optional<std::u16string> read_sz(const char* name, std::size_t buffer = 512) const {
    return registry->read_sz(key, name, buffer);
  }

  std::unique_ptr<Registry> registry = make_registry();
  std::string key;
  std::wstring wide_key;
};

TEST_F(Win32RegistryRead, TextsFitTheBufferWithTheirTerminatorOrAreAbsent) {
  set_sz(L"Short", L"23H2");
  set_sz(L"Long255", std::wstring(255, L'x'));
  set_sz(L"Long256", std::wstring(256, L'x'));
  set_sz(L"Empty", L"");

  // The terminator is part of the units that are returned.
  EXPECT_EQ(read_sz("Short"), std::u16string(u"23H2") + u'\0');
  auto whole = read_sz("Long255");
  // 255 characters plus the terminator make 256 units, or 512 bytes, which just fit. With 256
  // characters the value needs 514 bytes, so it is absent.
  ASSERT_TRUE(whole.has_value()) << "255 characters and the terminator fill the 512 bytes";
  EXPECT_EQ(whole->size(), 256u);
  EXPECT_EQ(whole->substr(0, 255), std::u16string(255, u'x'));
  EXPECT_FALSE(read_sz("Long256").has_value()) << "too long for the buffer";
  // An empty text reads back as a lone terminator, not as absent.
  EXPECT_EQ(read_sz("Empty"), std::u16string(1, u'\0'));
  EXPECT_FALSE(read_sz("Missing").has_value());
  // A key that does not exist gives no value, just as a missing value does.
  EXPECT_FALSE(registry->read_sz("SOFTWARE\\MorlinexTests\\no such key", "Short", 512).has_value());
}

TEST_F(Win32RegistryRead, ReadsAreRestrictedToTheirType) {
  const DWORD ubr = 6466;
  set(L"Dword", REG_DWORD, &ubr, sizeof ubr);
  set_sz(L"Text", L"6466");
  // These bytes look like UTF-16 "ab" with a terminator, but as REG_BINARY they must still be
  // refused by read_sz.
  const unsigned char bytes[] = {'a', 0, 'b', 0, 0, 0};
  set(L"Binary", REG_BINARY, bytes, sizeof bytes);

  EXPECT_EQ(registry->read_dword(key, "Dword"), 6466u);
  // A text is never converted: "6466" stored as REG_SZ is not read as a number.
  EXPECT_FALSE(registry->read_dword(key, "Text").has_value());
  EXPECT_FALSE(registry->read_dword(key, "Missing").has_value());
  EXPECT_FALSE(read_sz("Dword").has_value());
  EXPECT_FALSE(read_sz("Binary").has_value());
}

TEST_F(Win32RegistryRead, TextWithoutTerminatorOrWithUnpairedSurrogatesReadsWhole) {
  const std::wstring unterminated = L"19045";
  set(L"NoTerminator", REG_SZ, unterminated.data(), static_cast<DWORD>(unterminated.size() * sizeof(wchar_t)));
  auto units = read_sz("NoTerminator");
  ASSERT_TRUE(units.has_value());
  EXPECT_EQ(units->substr(0, 5), u"19045");

  std::wstring odd = L"Windows ";
  // A low surrogate with no high surrogate before it. It sits at index 8 because "Windows " is 8
  // units, and it must come back unchanged.
  odd.push_back(static_cast<wchar_t>(0xDC01));
  set_sz(L"Odd", odd);
  auto odd_units = read_sz("Odd");
  ASSERT_TRUE(odd_units.has_value());
  EXPECT_EQ((*odd_units)[8], u'\xDC01');
}

TEST(Win32OsInfo, ReadsTheRealCurrentVersionKeyWithoutFailing) {
  auto registry = make_registry();
  // Reads Wine's real CurrentVersion key rather than a test key.
  const OsInfo info = read_os_info(*registry);
  EXPECT_FALSE(info.os_name.empty());
  // Wine's prefix reports a Windows 10 build once winecfg has set that version.
  EXPECT_TRUE(read_current_version_string(*registry, "CurrentBuild").has_value());
}

}  // namespace
}  // namespace morlinex::platform::win32
