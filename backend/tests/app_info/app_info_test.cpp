// get_app_info: the fixed facts, the registry's, and the data folder as text.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "os_info/os_info.h"
#include "support/harness.h"
#include "text/utf.h"

namespace morlinex::testing {
namespace {

namespace fs = std::filesystem;

// The registry's ProductName says Windows 10 Pro, yet the expected osName is Windows 11 for
// CurrentBuild 22000. osEdition Pro comes from EditionID Professional, and osBuild joins
// CurrentBuild and UBR with a dot.
TEST(GetAppInfo, AnswersFourteenMembersInOrder) {
  CommandHarness h;
  auto& reg = h.machine().registry();
  // The registry is cleared first, so only the five values below are present.
  reg.clear();
  reg.set_sz(current_version_key, "ProductName", "Windows 10 Pro");
  reg.set_sz(current_version_key, "EditionID", "Professional");
  reg.set_sz(current_version_key, "DisplayVersion", "23H2");
  reg.set_sz(current_version_key, "CurrentBuild", "22000");
  reg.set_dword(current_version_key, "UBR", 6466);
  const Reply r = h.call("get_app_info");
  ASSERT_TRUE(r.ok()) << r.text;
  std::vector<std::string> keys;
  for (const auto& m : r.value.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "publisher", "companyNumber", "vatNumber", "address",
                                            "email", "phone", "osName", "osVersion", "osEdition", "osBuild", "arch",
                                            "dataDir"}));
  const auto str = [&](const char* key) { return r.value.find(key)->as_string(); };
  EXPECT_EQ(str("name"), "Vantrove Morlinex");
  EXPECT_EQ(str("version"), "0.1.2");
  EXPECT_EQ(str("osName"), "Windows 11");
  EXPECT_EQ(str("osVersion"), "23H2");
  EXPECT_EQ(str("osEdition"), "Pro");
  EXPECT_EQ(str("osBuild"), "22000.6466");
  EXPECT_EQ(str("arch"), "x64");
  EXPECT_EQ(str("dataDir"), text::path_to_text_lossy(h.data_dir()));
  // The publisher fields are checked only for being strings, not for what they contain.
  for (const char* maker : {"publisher", "companyNumber", "vatNumber", "address", "email", "phone"}) {
    EXPECT_TRUE(r.value.find(maker)->is_string()) << maker;
  }
}

// With an empty registry osEdition becomes null and osName falls back to plain Windows.
TEST(GetAppInfo, AbsentEditionIsNullAndNothingIsCreated) {
  CommandHarness h;
  h.machine().registry().clear();
  const Reply r = h.call("get_app_info");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_TRUE(r.value.find("osEdition")->is_null());
  EXPECT_EQ(r.value.find("osName")->as_string(), "Windows");
  // get_app_info only reports the folder's path, so the harness's data folder must still be absent
  // afterwards.
  EXPECT_FALSE(fs::exists(h.data_dir())) << "the folder need not exist and is not created";
}

TEST(GetAppInfo, WithoutAppdataFailsWithIoButNeedsNoState) {
  CommandHarness h;
  h.machine().environment().unset("APPDATA");
  // With state and without it, the same IO error comes back, which shows that APPDATA is read
  // before any state is needed.
  for (const Reply& r : {h.call("get_app_info"), h.call_without_state("get_app_info")}) {
    ASSERT_TRUE(r.app_error()) << r.text;
    EXPECT_EQ(r.text, R"({"code":"IO","message":"APPDATA environment variable is not set"})");
  }
  // reset followed by set restores APPDATA to the harness folder; the stateless call then
  // succeeds.
  h.machine().environment().reset("APPDATA");
  h.machine().environment().set("APPDATA", h.appdata());
  EXPECT_TRUE(h.call_without_state("get_app_info").ok());
}

// A folder path that is not Unicode in the platform's own encoding, and its text.
template <class Native>
std::pair<Native, std::string> non_unicode_folder() {
  // The choice rests on the size of the native character type. The expected text holds the
  // replacement character's UTF-8 bytes in place of the bad unit, followed by the two subfolder
  // names joined with the native separator.
  if constexpr (sizeof(typename Native::value_type) == 2) {
    // Windows: UTF-16 code units with an unpaired surrogate.
    return {Native{L'C', L':', L'\\', L'a', static_cast<typename Native::value_type>(0xD800), L'b'},
            "C:\\a\xEF\xBF\xBD" "b\\Vantrove\\Morlinex"};
  } else {
    // POSIX: bytes that are not UTF-8.
    return {Native{'/', 'a', static_cast<char>(0xFF), 'b'}, "/a\xEF\xBF\xBD" "b/Vantrove/Morlinex"};
  }
}

TEST(GetAppInfo, ADataFolderThatIsNotUnicodeIsReplacedCharacterByCharacter) {
  CommandHarness h;
  // The template argument is the path's own string_type, so the same test runs on either kind of
  // platform.
  const auto [appdata, expected] = non_unicode_folder<fs::path::string_type>();
  h.machine().environment().set("APPDATA", fs::path(appdata));
  const Reply r = h.call("get_app_info");
  ASSERT_TRUE(r.ok()) << r.text;
  // Only the single bad unit is replaced; the characters around it are kept.
  EXPECT_EQ(r.value.find("dataDir")->as_string(), expected);
}

}  // namespace
}  // namespace morlinex::testing
