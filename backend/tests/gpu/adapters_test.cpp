/*
 * Checks the pure helpers that turn DXGI adapter data into text, then the gpu_list_adapters
 * command running against a simulated machine. Vendor names, LUIDs, feature levels and UTF-16
 * descriptions are checked against fixed tables. Registry access goes through SimRegistry, which
 * can be made to fail when a key is opened or at chosen subkey indexes. find_driver_facts scans
 * the display class key's subkeys for one whose lower-cased MatchingDeviceId holds both a vendor
 * needle and a device needle. CommandHarness builds the whole simulated machine from a JSON
 * profile, so the command tests also cover driver lookup and the retry of device creation.
 */
#include "gpu/adapters/adapters.h"

#include <gtest/gtest.h>

#include "platform/sim/registry.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using gpu::DriverFacts;

// Known ids map to a name. Any other id is shown in upper-case hex, padded to at least four digits
// but never cut short: 0 gives 0x0000 and 0x12345 keeps all five digits.
TEST(VendorName, NamesKnownVendorsAndShowsOthersInHex) {
  struct Case {
    std::uint32_t id;
    const char* name;
  };
  const Case cases[] = {
      {0x1002, "AMD"},   {0x1022, "AMD"},       {0x10DE, "NVIDIA"},
      {0x1414, "Microsoft"}, {0x5143, "Qualcomm"}, {0x8086, "Intel"},
      {0x1234, "Unknown (0x1234)"}, {0x0042, "Unknown (0x0042)"}, {0x12345, "Unknown (0x12345)"},
      {0xABCD, "Unknown (0xABCD)"}, {0, "Unknown (0x0000)"},
  };
  for (const Case& c : cases) EXPECT_EQ(gpu::vendor_name(c.id), c.name) << std::hex << c.id;
}

TEST(LuidText, IsAlways21CharactersWithTheHighPartAsItsBitPattern) {
  struct Case {
    std::int32_t high;
    std::uint32_t low;
    const char* text;
  };
  // The high part is signed, so it is printed as its 32-bit pattern: -1 gives FFFFFFFF. INT_MIN is
  // written as -2147483647 - 1 because the literal 2147483648 does not fit in an int. Each part is
  // "0x" plus 8 digits, so 2+8+1+2+8 gives 21 characters.
  const Case cases[] = {
      {0, 0xD1E5, "0x00000000_0x0000D1E5"},
      {-1, 0xD1E5, "0xFFFFFFFF_0x0000D1E5"},
      {0x7FFFFFFF, 0xFFFFFFFF, "0x7FFFFFFF_0xFFFFFFFF"},
      {-2147483647 - 1, 0, "0x80000000_0x00000000"},
      {0x1A2B, 0xabcdef, "0x00001A2B_0x00ABCDEF"},
  };
  for (const Case& c : cases) {
    // AdapterLuid takes the low part first and the high part second.
    const std::string text = gpu::luid_text(platform::AdapterLuid{c.low, c.high});
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 21u);
  }
}

TEST(WideBufferToString, StopsAtTheFirstNulAndReplacesInvalidUnits) {
  struct Case {
    std::u16string units;
    const char* text;
  };
  // The first string is built with an explicit length of 19, because constructing it from the bare
  // literal would stop at the embedded NUL. A lone high or low surrogate becomes U+FFFD (EF BF BD
  // in UTF-8), and a valid surrogate pair becomes one four-byte character.
  const Case cases[] = {
      {std::u16string(u"Example GPU\0garbage", 19), "Example GPU"},
      {u"", ""},
      {std::u16string(1, u'\0'), ""},
      {u"Caf\u00E9", "Caf\xC3\xA9"},
      {std::u16string{u'A', static_cast<char16_t>(0xD800), u'B'}, "A\xEF\xBF\xBD" "B"},
      {std::u16string{static_cast<char16_t>(0xDC00)}, "\xEF\xBF\xBD"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(gpu::wide_buffer_to_string(c.units), c.text);

  // A description that fills its whole 128-unit buffer has no NUL and is taken whole.
  const std::u16string full(128, u'x');
  EXPECT_EQ(gpu::wide_buffer_to_string(full), std::string(128, 'x'));
}

// Only the nine levels from 9_1 to 12_1 have names. A higher level such as 0xC200, or any unlisted
// value, yields nullopt.
TEST(FeatureLevelName, NamesTheNineLevelsOnly) {
  struct Case {
    std::uint32_t level;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {0xC100, "12_1"}, {0xC000, "12_0"}, {0xB100, "11_1"}, {0xB000, "11_0"}, {0xA100, "10_1"},
      {0xA000, "10_0"}, {0x9300, "9_3"},  {0x9200, "9_2"},  {0x9100, "9_1"},  {0xC200, std::nullopt},
      {0x1000, std::nullopt}, {0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gpu::feature_level_name(c.level), c.name) << std::hex << c.level;
}

// Needles are lower-case hex, padded with zeros to four digits and never cut, so 0x42 gives
// dev_0042 and 0x12345 gives ven_12345.
TEST(DriverNeedles, AreLowerCaseHexWithAtLeastFourDigits) {
  EXPECT_EQ(gpu::vendor_needle(0x10DE), "ven_10de");
  EXPECT_EQ(gpu::device_needle(0x2684), "dev_2684");
  EXPECT_EQ(gpu::device_needle(0x42), "dev_0042");
  EXPECT_EQ(gpu::vendor_needle(0x12345), "ven_12345");
}

// --- registry reads ------------------------------------------------------------------

constexpr std::string_view test_key = "SYSTEM\\Test";

// Opens test_key afresh on every read. A key that cannot be opened counts as a test failure and
// reads as nullopt.
class RegistryStringRead : public ::testing::Test {
 protected:
  std::optional<std::string> read(std::u16string_view value) {
    auto key = registry.open_key(test_key);
    EXPECT_TRUE(key.has_value());
    if (!key) return std::nullopt;
    return gpu::read_registry_string(**key, value);
  }
  platform::sim::SimRegistry registry;
};

TEST_F(RegistryStringRead, TakesTheValueAsUtf16WhateverItsType) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> text;
  };
  // Bytes are taken as little-endian UTF-16 units. An odd last byte is dropped, so a single byte
  // yields no unit at all. Reading stops at the first NUL, and text that ends up empty reads as
  // nullopt rather than "".
  const Case cases[] = {
      {"terminated", {'3', 0, '2', 0, '.', 0, '0', 0, 0, 0}, "32.0"},
      {"unterminated", {'3', 0, '2', 0}, "32"},
      {"odd trailing byte ignored", {'A', 0, 'B', 0, 'C'}, "AB"},
      {"single byte", {'A'}, std::nullopt},
      {"zero size", {}, std::nullopt},
      {"only a terminator", {0, 0}, std::nullopt},
      {"text after a NUL ignored", {'A', 0, 0, 0, 'B', 0}, "A"},
      {"unpaired surrogate", {'A', 0, 0x00, 0xD8}, "A\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) registry.set_bytes(test_key, c.name, c.bytes);
  registry.set_sz(test_key, "Empty", "");
  registry.set_sz(test_key, "Text", "3-14-2024");
  // The DWORD is stored little-endian as the bytes 41 00 42 00, which read back as the UTF-16
  // units 'A' and 'B'.
  registry.set_dword(test_key, "Number", 0x00420041);  // read as the units 'A', 'B'

  for (const Case& c : cases) {
    const std::string name = c.name;
    // The case names are ASCII, so copying each byte into a char16_t gives the same name in
    // UTF-16.
    EXPECT_EQ(read(std::u16string(name.begin(), name.end())), c.text) << c.name;
  }
  EXPECT_EQ(read(u"Empty"), std::nullopt);
  EXPECT_EQ(read(u"Text"), "3-14-2024");
  EXPECT_EQ(read(u"Number"), "AB");
  // A value that does not exist reads as nullopt, the same as an empty one.
  EXPECT_EQ(read(u"Missing"), std::nullopt);
}

// Writes string values under class_key\subkey to lay out driver entries. lookup searches for the
// vendor 0x10DE and device 0x2684 unless other ids are given.
class DriverFactsLookup : public ::testing::Test {
 protected:
  static constexpr std::string_view class_key = gpu::display_class_key;

  void set(std::string_view subkey, std::string_view value, std::string_view text) {
    registry.set_sz(std::string(class_key) + "\\" + std::string(subkey), value, text);
  }
  void add_driver(std::string_view subkey, std::string_view matching_id, std::string_view version,
                  std::optional<std::string_view> date) {
    set(subkey, "MatchingDeviceId", matching_id);
    set(subkey, "DriverVersion", version);
    if (date) set(subkey, "DriverDate", *date);
  }
  DriverFacts lookup(std::uint32_t vendor = 0x10DE, std::uint32_t device = 0x2684) {
    return gpu::find_driver_facts(registry, class_key, vendor, device);
  }

  platform::sim::SimRegistry registry;
};

// Subkey 0000 has the wrong vendor and device. Subkey 0001 matches only because its upper-case
// MatchingDeviceId is lower-cased before ven_10de and dev_2684 are searched for in it.
TEST_F(DriverFactsLookup, MatchesAnUpperCaseMatchingDeviceIdAfterLowerCasing) {
  add_driver("0000", "PCI\\VEN_8086&DEV_A780", "31.0.101.5186", "1-10-2024");
  add_driver("0001", "PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE", "32.0.15.6094", "3-14-2024");
  const DriverFacts facts = lookup();
  EXPECT_EQ(facts.version, "32.0.15.6094");
  EXPECT_EQ(facts.date, "3-14-2024");
}

TEST_F(DriverFactsLookup, ConsidersOnlyFourDigitSubkeys) {
  // Names that are not exactly four ASCII digits are never opened, even when they match.
  for (std::string_view name : {"Properties", "00001", "001", "12a4", "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4"}) {
    add_driver(name, "pci\\ven_10de&dev_2684", "wrong", "wrong");
  }
  add_driver("0007", "pci\\ven_10de&dev_2684", "right", "right");
  EXPECT_EQ(lookup().version, "right");
}

// The first matching subkey wins even though it has no DriverDate; the date is not filled in from
// a later match.
TEST_F(DriverFactsLookup, TakesTheFirstMatchEvenWithoutADate) {
  add_driver("0001", "pci\\ven_10de&dev_2684", "first", std::nullopt);
  add_driver("0002", "pci\\ven_10de&dev_2684", "second", "5-5-2025");
  const DriverFacts facts = lookup();
  EXPECT_EQ(facts.version, "first");
  EXPECT_EQ(facts.date, std::nullopt);
}

// Having one needle is not enough. A subkey with no MatchingDeviceId is skipped, and when nothing
// matches both facts stay absent.
TEST_F(DriverFactsLookup, NeedsBothNeedles) {
  add_driver("0000", "pci\\ven_10de&dev_2685", "other device", "x");
  add_driver("0001", "pci\\ven_1002&dev_2684", "other vendor", "x");
  set("0002", "DriverVersion", "no id at all");
  const DriverFacts facts = lookup();
  EXPECT_EQ(facts.version, std::nullopt);
  EXPECT_EQ(facts.date, std::nullopt);
}

// A subkey that cannot be opened, and a failed enumeration index, are each skipped, and the search
// goes on to 0002. If the class key itself cannot be opened, the facts are simply absent and no
// error is raised.
TEST_F(DriverFactsLookup, RegistryFailuresOnlyLeaveFactsAbsentOrSkipped) {
  add_driver("0000", "pci\\ven_10de&dev_2684", "unopenable", "x");
  add_driver("0001", "pci\\ven_10de&dev_2684", "behind a failed index", "x");
  add_driver("0002", "pci\\ven_10de&dev_2684", "reached", "7-7-2024");
  registry.fail_open(std::string(class_key) + "\\0000", 5);  // access denied
  registry.fail_subkey_enum(class_key, 1, 234);             // a name too long for the buffer
  EXPECT_EQ(lookup().version, "reached");

  registry.fail_open(class_key, 5);
  EXPECT_EQ(lookup().version, std::nullopt);
}

TEST_F(DriverFactsLookup, GivesUpOnAKeyThatFailsAtEveryIndex) {
  add_driver("0000", "pci\\ven_10de&dev_2684", "never reached", "x");
  // Every index up to 100 fails, so a scan that skipped failed indexes without limit would never
  // end. The lookup has to stop on its own and return absent facts.
  for (std::uint32_t index = 0; index < 100; ++index) registry.fail_subkey_enum(class_key, index, 1018);
  EXPECT_EQ(lookup().version, std::nullopt);  // and it returns
}

// --- the command ---------------------------------------------------------------------

// One NVIDIA adapter whose driver sits in subkey 0001 with an upper-case MatchingDeviceId.
constexpr const char* rtx_profile = R"({
  "gpu": {"adapters": [{
    "description": "NVIDIA GeForce RTX 4090", "vendorId": 4318, "deviceId": 9860, "subsysId": 385024222,
    "revision": 161, "dedicatedVideoMemory": 25757220864, "dedicatedSystemMemory": 0,
    "sharedSystemMemory": 9007199254740993, "luid": {"high": -1, "low": 53733}, "featureLevel": "12_1"}]},
  "registry": {
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000":
      {"MatchingDeviceId": "ROOT\\BasicRender", "DriverVersion": "10.0.1"},
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001":
      {"MatchingDeviceId": "PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE", "DriverVersion": "32.0.15.6094",
       "DriverDate": "3-14-2024"},
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\Properties": {}
  }
})";

// The ids 4318 and 9860 are 0x10DE and 0x2684, so subkey 0001 matches. Subkey 0000 holds
// root\basicrender, which has no needles, and Properties is not four digits. The low LUID part
// 53733 is 0xD1E5, and the high part -1 prints as FFFFFFFF. The reply text is compared whole, so
// the field order is fixed.
TEST(ListAdapters, DescribesEachAdapterWithItsDriverAndFeatureLevel) {
  CommandHarness h(rtx_profile);
  const Reply r = h.call("gpu_list_adapters");
  ASSERT_TRUE(r.ok()) << r.text;
  // Memory sizes are doubles: 2^53 + 1 bytes becomes 2^53.
  EXPECT_EQ(r.text,
            R"([{"index":0,"description":"NVIDIA GeForce RTX 4090","vendor":"NVIDIA","vendorId":4318,)"
            R"("deviceId":9860,"subsysId":385024222,"revision":161,"dedicatedVideoMemoryBytes":25757220864.0,)"
            R"("dedicatedSystemMemoryBytes":0.0,"sharedSystemMemoryBytes":9007199254740992.0,"isSoftware":false,)"
            R"("luid":"0xFFFFFFFF_0x0000D1E5","featureLevel":"12_1","driverVersion":"32.0.15.6094",)"
            R"("driverDate":"3-14-2024"}])");
}

// The default machine lists a hardware card first, with its driver found, and the software adapter
// second at index 1. The software adapter gets no driver facts.
TEST(ListAdapters, TheDefaultMachineHasACardAndTheSoftwareAdapter) {
  CommandHarness h;
  const Reply r = h.call("gpu_list_adapters");
  ASSERT_TRUE(r.ok()) << r.text;
  ASSERT_EQ(r.value.items().size(), 2u);
  const json::Value& card = r.value.items()[0];
  EXPECT_EQ(card.find("vendor")->as_string(), "NVIDIA");
  EXPECT_FALSE(card.find("isSoftware")->as_bool());
  EXPECT_FALSE(card.find("driverVersion")->is_null());
  const json::Value& software = r.value.items()[1];
  EXPECT_EQ(software.find("index")->as_number().u, 1u);
  EXPECT_EQ(software.find("vendor")->as_string(), "Microsoft");
  EXPECT_TRUE(software.find("isSoftware")->as_bool());
  EXPECT_TRUE(software.find("driverVersion")->is_null());  // root\basicrender has no ven_/dev_
}

TEST(ListAdapters, RetriesTheProbeWithSixLevelsOnOlderRuntimes) {
  struct Case {
    const char* adapter;
    std::optional<std::string> level;
    std::size_t calls;
  };
  // Without runtimeMaxFeatureLevel one creation call is enough. When that call fails, a second
  // call tries six levels from 11_0 downward. A level above what the runtime allows, a device that
  // cannot be created at all, or a runtime limit under 11_0 each leave featureLevel null.
  const Case cases[] = {
      {R"("featureLevel": "12_1")", "12_1", 1},
      {R"("featureLevel": "10_1")", "10_1", 1},
      {R"("featureLevel": "12_1", "runtimeMaxFeatureLevel": "11_0")", "11_0", 2},
      {R"("featureLevel": "10_0", "runtimeMaxFeatureLevel": "11_0")", "10_0", 2},
      {R"("featureLevel": null)", std::nullopt, 2},
      {R"("featureLevel": "12_1", "runtimeMaxFeatureLevel": "10_1")", std::nullopt, 2},
  };
  for (const Case& c : cases) {
    CommandHarness h(std::string(R"({"gpu": {"adapters": [{"description": "A", )") + c.adapter + "}]}}");
    const Reply r = h.call("gpu_list_adapters");
    ASSERT_TRUE(r.ok()) << r.text;
    ASSERT_EQ(r.value.items().size(), 1u) << "an adapter without a device is still listed";
    const json::Value& level = *r.value.items()[0].find("featureLevel");
    EXPECT_EQ(level.is_null() ? std::nullopt : std::optional(level.as_string()), c.level) << c.adapter;

    // The simulator records the feature-level list passed on each device creation call. The first
    // call always uses the full probe_levels table.
    const auto calls = h.machine().graphics().device_creation_calls();
    ASSERT_EQ(calls.size(), c.calls) << c.adapter;
    EXPECT_EQ(calls[0], std::vector<std::uint32_t>(std::begin(gpu::probe_levels), std::end(gpu::probe_levels)));
    if (calls.size() == 2) {
      EXPECT_EQ(calls[1], std::vector<std::uint32_t>({0xB000, 0xA100, 0xA000, 0x9300, 0x9200, 0x9100}));
    }
  }
}

TEST(ListAdapters, MarksOnlyTheSoftwareFlag) {
  // Only bit value 2 marks an adapter as software: flags 2 and 3 are software, while 1 and 0 are
  // not.
  CommandHarness h(R"({"gpu": {"adapters": [{"flags": 2}, {"flags": 1}, {"flags": 3}, {"flags": 0}]}})");
  const Reply r = h.call("gpu_list_adapters");
  ASSERT_TRUE(r.ok()) << r.text;
  std::vector<bool> software;
  for (const json::Value& a : r.value.items()) software.push_back(a.find("isSoftware")->as_bool());
  EXPECT_EQ(software, std::vector<bool>({true, false, true, false}));
}

TEST(ListAdapters, FailsWithTheSystemTextWhenDxgiFails) {
  struct Case {
    const char* gpu;
    const char* message;
  };
  // Any DXGI failure becomes a DEVICE error carrying the system's message, whether it happens at
  // factory creation, at adapter enumeration or in GetDesc1. A failure at adapter index 1 discards
  // adapter 0, which was already read, so there is no partial list.
  const Case cases[] = {
      {R"("failCreateFactory": {"hresult": "0x80004005", "message": "Unspecified error"})", "Unspecified error"},
      {R"("failEnumAdapters": {"index": 0, "hresult": "0x887A0001", "message": "call invalid"})", "call invalid"},
      // The adapters already listed are discarded.
      {R"("failEnumAdapters": {"index": 1, "hresult": "0x887A0005", "message": "device removed"})", "device removed"},
      {R"("adapters": [{}, {"failGetDesc1": {"hresult": "0x887A0007", "message": "device reset"}}])", "device reset"},
  };
  for (const Case& c : cases) {
    CommandHarness h(std::string(R"({"gpu": {)") + c.gpu + "}}");
    const Reply r = h.call("gpu_list_adapters");
    ASSERT_TRUE(r.app_error()) << c.gpu << ": " << r.text;
    EXPECT_EQ(r.error_code(), "DEVICE");
    EXPECT_EQ(r.error_message(), c.message);
  }
}

TEST(ListAdapters, AnEmptyMachineListsNothing) {
  // An empty adapter list is a success with an empty JSON array, not an error.
  CommandHarness h(R"({"gpu": {"adapters": []}})");
  const Reply r = h.call("gpu_list_adapters");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text, "[]");
}

}  // namespace
}  // namespace morlinex::testing
