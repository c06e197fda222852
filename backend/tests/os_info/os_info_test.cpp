// The operating-system facts from a simulated registry.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "os_info/os_info.h"
#include "platform/sim/registry.h"

namespace morlinex {
namespace {

using platform::sim::SimRegistry;

// Lets a case store a string value as exact 16-bit code units, including unpaired surrogates, as
// the surrogate cases below do.
struct Sz {
  std::u16string units;
};
// Marks a value stored with a registry type that is neither a string nor a DWORD; it carries no
// data.
struct OtherType {};
using RegData = std::variant<std::string, std::uint32_t, Sz, OtherType>;

// One named value under the current-version key; which variant alternative it holds decides how it
// is stored.
struct RegValue {
  const char* name;
  RegData data;
};

// Every value is placed under current_version_key, and exactly one of the four checks matches each
// variant alternative, so each entry becomes one set_* call on the simulated registry.
SimRegistry registry_with(const std::vector<RegValue>& values) {
  SimRegistry r;
  for (const auto& v : values) {
    if (const auto* text = std::get_if<std::string>(&v.data)) r.set_sz(current_version_key, v.name, *text);
    if (const auto* dword = std::get_if<std::uint32_t>(&v.data)) r.set_dword(current_version_key, v.name, *dword);
    if (const auto* sz = std::get_if<Sz>(&v.data)) r.set_sz_units(current_version_key, v.name, sz->units);
    if (std::holds_alternative<OtherType>(v.data)) r.set_other_type(current_version_key, v.name);
  }
  return r;
}

// Flattens the facts into the cases' "name | version | build | edition" form; an absent edition
// prints none and a present one is bracketed, so an empty edition shows as [] and stays distinct
// from absence.
std::string describe(const OsInfo& i) {
  return i.os_name + " | " + i.os_version + " | " + i.os_build + " | " + (i.os_edition ? "[" + *i.os_edition + "]" : "none");
}

TEST(ReadOsInfo, FollowsTheRegistryWhateverItHolds) {
  // Lengths on either side of the limit the cases show: a 255-character value is read whole, a
  // 256-character one counts as absent.
  const std::string long255(255, 'x');
  const std::string long256(256, 'x');
  struct Case {
    const char* name;
    std::vector<RegValue> values;
    std::string expected;  // name | version | build | edition
  };
  // The name follows the build, not the product name: a valid build of 22000 or more gives Windows
  // 11, a lower one Windows 10 (e.g. 21999 with UBR 1 gives "Windows 10" and build "21999.1"). A
  // server installation type (any letter case, but not "Server Core") keeps the product name. An
  // unparsable build leaves it, else plain Windows. The edition comes from EditionID through the
  // table, else from the product name's text after a "Windows 10 " or "Windows 11 " prefix.
  const Case cases[] = {
      {"Windows 11 reported as 10 by the product name",
       {{"ProductName", "Windows 10 Pro"}, {"EditionID", "Professional"}, {"DisplayVersion", "23H2"},
        {"CurrentBuild", "22000"}, {"UBR", 6466u}},
       "Windows 11 | 23H2 | 22000.6466 | [Pro]"},
      {"no revision", {{"ProductName", "Windows 10 Pro"}, {"CurrentBuild", "19045"}}, "Windows 10 |  | 19045 | [Pro]"},
      {"one below 22000", {{"CurrentBuild", "21999"}, {"UBR", 1u}}, "Windows 10 |  | 21999.1 | none"},
      {"revision zero", {{"CurrentBuild", "22000"}, {"UBR", 0u}}, "Windows 11 |  | 22000.0 | none"},
      {"server below 22000",
       {{"ProductName", "Windows Server 2019 Standard"}, {"EditionID", "ServerStandard"}, {"InstallationType", "server"},
        {"CurrentBuild", "17763"}, {"UBR", 5000u}},
       "Windows Server 2019 Standard |  | 17763.5000 | [Server Standard]"},
      {"server above 22000", {{"ProductName", "Windows Server 2025"}, {"InstallationType", "SERVER"}, {"CurrentBuild", "26100"}},
       "Windows Server 2025 |  | 26100 | none"},
      {"server without a product name", {{"InstallationType", "Server"}, {"CurrentBuild", "20348"}}, "Windows |  | 20348 | none"},
      {"client is no server", {{"InstallationType", "Client"}, {"CurrentBuild", "19045"}}, "Windows 10 |  | 19045 | none"},
      {"server core is no server", {{"InstallationType", "Server Core"}, {"CurrentBuild", "19045"}}, "Windows 10 |  | 19045 | none"},
      {"build with letters", {{"ProductName", "Windows 10 Home"}, {"CurrentBuild", "abc"}, {"UBR", 6466u}},
       "Windows 10 Home |  |  | [Home]"},
      {"build with a trailing blank", {{"ProductName", "Windows 10 Home"}, {"CurrentBuild", "22000 "}, {"UBR", 6466u}},
       "Windows 10 Home |  |  | [Home]"},
      {"negative build", {{"CurrentBuild", "-1"}, {"UBR", 6466u}}, "Windows |  |  | none"},
      {"build above 32 bits", {{"CurrentBuild", "4294967296"}, {"UBR", 6466u}}, "Windows |  |  | none"},
      {"largest build", {{"CurrentBuild", "4294967295"}}, "Windows 11 |  | 4294967295 | none"},
      {"build with a plus sign", {{"CurrentBuild", "+22000"}, {"UBR", 1u}}, "Windows 11 |  | 22000.1 | none"},
      {"build with a leading zero", {{"CurrentBuild", "022000"}}, "Windows 11 |  | 22000 | none"},
      {"empty build", {{"CurrentBuild", ""}, {"UBR", 3u}}, "Windows |  |  | none"},
      {"empty display version uses the release id", {{"DisplayVersion", ""}, {"ReleaseId", "2009"}}, "Windows | 2009 |  | none"},
      {"display version first", {{"DisplayVersion", "22H2"}, {"ReleaseId", "2009"}}, "Windows | 22H2 |  | none"},
      {"edition id is case-sensitive", {{"ProductName", "Windows 10 Pro"}, {"EditionID", "professional"}}, "Windows 10 Pro |  |  | [Pro]"},
      {"unknown edition without an edition word", {{"ProductName", "Windows 10"}, {"EditionID", "professional"}}, "Windows 10 |  |  | none"},
      {"unknown edition with Windows 11 prefix", {{"ProductName", "Windows 11 Home"}, {"EditionID", "Mystery"}}, "Windows 11 Home |  |  | [Home]"},
      {"prefix is case-sensitive", {{"ProductName", "windows 10 Pro"}}, "windows 10 Pro |  |  | none"},
      {"edition from the id alone", {{"EditionID", "Core"}, {"CurrentBuild", "19045"}}, "Windows 10 |  | 19045 | [Home]"},
      {"product name exactly the prefix", {{"ProductName", "Windows 11 "}, {"EditionID", "Mystery"}}, "Windows 11  |  |  | []"},
      {"fallback edition uses the product name, not the corrected line",
       {{"ProductName", "Windows 10 Pro"}, {"EditionID", "Mystery"}, {"CurrentBuild", "22000"}},
       "Windows 11 |  | 22000 | [Pro]"},
      {"255 characters are read whole", {{"ProductName", long255}}, long255 + " |  |  | none"},
      {"256 characters are absent", {{"ProductName", long256}, {"DisplayVersion", long256}}, "Windows |  |  | none"},
      {"revision stored as text", {{"CurrentBuild", "22000"}, {"UBR", "6466"}}, "Windows 11 |  | 22000 | none"},
      {"text stored as a number", {{"ProductName", 7u}, {"CurrentBuild", 22000u}}, "Windows |  |  | none"},
      {"text of another type", {{"ProductName", OtherType{}}, {"DisplayVersion", OtherType{}}}, "Windows |  |  | none"},
      {"unpaired surrogates", {{"ProductName", Sz{u"Windows \xD800x\xDC00"}}}, "Windows \xEF\xBF\xBDx\xEF\xBF\xBD |  |  | none"},
      {"paired surrogates", {{"DisplayVersion", Sz{u"\xD83D\xDE00"}}}, "Windows | \xF0\x9F\x98\x80 |  | none"},
      {"empty registry", {}, "Windows |  |  | none"},
  };
  // Each case gets its own registry, so no value leaks from one case into the next; the case name
  // is printed on failure.
  for (const auto& c : cases) {
    const SimRegistry r = registry_with(c.values);
    EXPECT_EQ(describe(read_os_info(r)), c.expected) << c.name;
  }
}

// Only exact, case-sensitive matches of whole ids find an edition: lowercase, a trailing blank, a
// cut-short id, an N-suffixed server id and the empty id all give nullopt.
TEST(ReadOsInfo, EditionTableMatchesWholeIdsCaseSensitively) {
  struct Case {
    const char* id;
    std::optional<std::string_view> edition;
  };
  const Case cases[] = {
      {"Core", "Home"},
      {"CoreN", "Home"},
      {"CoreCountrySpecific", "Home"},
      {"CoreSingleLanguage", "Home Single Language"},
      {"Professional", "Pro"},
      {"ProfessionalN", "Pro"},
      {"ProfessionalWorkstation", "Pro for Workstations"},
      {"ProfessionalWorkstationN", "Pro for Workstations"},
      {"ProfessionalEducation", "Pro Education"},
      {"ProfessionalEducationN", "Pro Education"},
      {"Enterprise", "Enterprise"},
      {"EnterpriseN", "Enterprise"},
      {"EnterpriseS", "Enterprise LTSC"},
      {"EnterpriseSN", "Enterprise LTSC"},
      {"Education", "Education"},
      {"EducationN", "Education"},
      {"IoTEnterprise", "IoT Enterprise"},
      {"IoTEnterpriseS", "IoT Enterprise"},
      {"ServerStandard", "Server Standard"},
      {"ServerDatacenter", "Server Datacenter"},
      {"core", std::nullopt},
      {"Core ", std::nullopt},
      {"Cor", std::nullopt},
      {"ServerStandardN", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(edition_for_id(c.id), c.edition) << c.id;
}

// A text is accepted only as one optional plus followed by ASCII decimal digits, leading zeros
// allowed, within 32 bits; 4294967296, one past the largest value, is refused like any other bad
// text. Refusal gives 0, which in this table is also the result for the valid text "0".
TEST(ReadOsInfo, BuildNumbersAreAnOptionalPlusAndDecimalDigitsWithin32Bits) {
  struct Case {
    const char* text;
    std::uint32_t build;
  };
  const Case cases[] = {
      {"22000", 22000},  {"+22000", 22000}, {"00022000", 22000}, {"0", 0},
      {"4294967295", 4294967295u}, {"4294967296", 0}, {"99999999999999999999999", 0},
      {"", 0},  {"+", 0}, {"++1", 0}, {"-1", 0}, {" 1", 0}, {"1 ", 0}, {"1.0", 0}, {"0x10", 0},
      {"\xEF\xBC\x91", 0},  // a full-width digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_build_number(c.text), c.build) << c.text;
}

// 19045 gives Windows 10 and 22631 gives Windows 11, so a changed value between two calls on the
// same registry shows that nothing from the first read is kept.
TEST(ReadOsInfo, ReadsTheRegistryAfreshOnEveryCall) {
  SimRegistry r = registry_with({{"CurrentBuild", "19045"}});
  EXPECT_EQ(read_os_info(r).os_name, "Windows 10");
  r.set_sz(current_version_key, "CurrentBuild", "22631");
  EXPECT_EQ(read_os_info(r).os_name, "Windows 11");
}

}  // namespace
}  // namespace morlinex
