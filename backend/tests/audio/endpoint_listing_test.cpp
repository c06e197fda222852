// The endpoint inventory over the simulated Core Audio: what each endpoint reports,
// what each failure falls back to, and which failures end the listing.

#include <gtest/gtest.h>

#include <string>

#include "audio/endpoints/endpoints.h"
#include "json/parse.h"
#include "platform/sim/machine.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using audio::model::AudioDevices;
using audio::model::DeviceState;
using audio::model::FormFactor;
namespace ca = platform::core_audio;

// Builds a machine whose profile holds only the given audioEndpoints section. A profile that fails
// to parse records a test failure with the parser's text and falls back to the standard machine,
// so the caller still has something to list.
std::unique_ptr<platform::sim::Machine> machine_with(std::string_view endpoints_section) {
  auto machine = platform::sim::Machine::from_profile_text(R"({"audioEndpoints": )" + std::string(endpoints_section) + "}");
  EXPECT_TRUE(machine.has_value()) << (machine ? "" : machine.error());
  return machine ? std::move(*machine) : platform::sim::Machine::standard();
}

/// One capture endpoint with the given members beside a fixed id and state.
std::string one_capture(std::string_view members) {
  // With no members the object closes right after the state, so no dangling comma is written;
  // otherwise the members follow a comma separator.
  return R"({"capture": {"endpoints": [{"id": "cap-1", "state": 1)" + std::string(members.empty() ? "" : ", ") +
         std::string(members) + "}]}}";
}

AudioDevices list_or_fail(platform::sim::Machine& machine) {
  // A listing error is recorded as a test failure with its message, and an empty inventory is
  // returned so the test carries on to its own size checks.
  auto devices = audio::list_audio_devices(machine.core_audio());
  EXPECT_TRUE(devices.has_value()) << (devices ? "" : devices.error().message);
  return devices ? *devices : AudioDevices{};
}

TEST(EndpointListing, DefaultMachineAnswersEveryEndpointWithItsWireForm) {
  CommandHarness h;
  const Reply r = h.call("list_audio_devices");
  ASSERT_TRUE(r.ok()) << r.text;
  // Reads the command's JSON reply rather than the model, so this pins the wire names, the member
  // order and the exclusive grid order: rate outer from 44100 to 192000, bit depth inner over 16,
  // 24 and 32.
  const auto& capture = r.value.find("capture")->items();
  const auto& render = r.value.find("render")->items();
  ASSERT_EQ(capture.size(), 3u);
  ASSERT_EQ(render.size(), 3u);
  json::Writer w;
  w.value(capture[0]);
  EXPECT_EQ(w.str(),
            R"j({"id":"{0.0.1.00000000}.{4f6b1c2e-8d3a-4b5e-9f10-2a7c3e5d6b81}","name":"Microphone (Morlinex USB Audio)",)j"
            R"j("direction":"capture","formFactor":"Microphone","isDefault":true,"isCommunicationsDefault":true,)j"
            R"j("state":"Active","mixFormat":{"sampleRate":48000,"bitDepth":32,"channels":2,"sampleType":"float"},)j"
            R"j("exclusiveFormats":[{"sampleRate":44100,"bitDepth":16,"supported":true},)j"
            R"j({"sampleRate":44100,"bitDepth":24,"supported":true},{"sampleRate":44100,"bitDepth":32,"supported":false},)j"
            R"j({"sampleRate":48000,"bitDepth":16,"supported":true},{"sampleRate":48000,"bitDepth":24,"supported":true},)j"
            R"j({"sampleRate":48000,"bitDepth":32,"supported":false},{"sampleRate":96000,"bitDepth":16,"supported":false},)j"
            R"j({"sampleRate":96000,"bitDepth":24,"supported":false},{"sampleRate":96000,"bitDepth":32,"supported":false},)j"
            R"j({"sampleRate":192000,"bitDepth":16,"supported":false},{"sampleRate":192000,"bitDepth":24,"supported":false},)j"
            R"j({"sampleRate":192000,"bitDepth":32,"supported":false}],"audioEnhancementsEnabled":true})j");
  // Every capture endpoint carries all twelve cells, the disabled and unplugged ones included,
  // while every render endpoint carries none.
  for (const auto& e : capture) EXPECT_EQ(e.find("exclusiveFormats")->items().size(), 12u);
  for (const auto& e : render) {
    EXPECT_EQ(e.find("direction")->as_string(), "render");
    EXPECT_TRUE(e.find("exclusiveFormats")->items().empty());
  }
  EXPECT_EQ(capture[1].find("state")->as_string(), "Disabled");
  EXPECT_EQ(capture[2].find("state")->as_string(), "Unplugged");
  EXPECT_TRUE(capture[2].find("mixFormat")->is_null()) << "the headset cannot be activated";
  EXPECT_TRUE(render[2].find("audioEnhancementsEnabled")->is_null()) << "the monitor has no Disable_SysFx";
}

TEST(EndpointListing, MachineWithoutEndpointsAnswersTwoEmptyLists) {
  CommandHarness h(R"({"audioEndpoints": {}})");
  const Reply r = h.call("list_audio_devices");
  ASSERT_TRUE(r.ok()) << r.text;
  // An empty section still yields both members, each an empty list, not an error.
  EXPECT_EQ(r.text, R"({"capture":[],"render":[]})");
}

TEST(EndpointListing, EnumerationFailuresFailTheWholeCommand) {
  struct Case {
    const char* name;
    const char* section;
    const char* message;
  };
  // Each failure ends the command with a DEVICE error named after the failing call, as "Call:
  // description (0xHHHHHHHH)", with only the code when no description is given. A render failure
  // discards a capture list that already succeeded, and a failing Item on the second endpoint
  // fails everything rather than skipping that endpoint. An hresult given as a negative decimal
  // prints as its 32-bit two's-complement hex.
  const Case cases[] = {
      {"no enumerator", R"({"createEnumerator": {"hresult": "0x80040154", "description": "Class not registered"}})",
       "create device enumerator: Class not registered (0x80040154)"},
      {"capture enumeration", R"({"capture": {"enumAudioEndpoints": {"hresult": "0x8007000E", "description": "Not enough memory resources are available to complete this operation."}}})",
       "EnumAudioEndpoints: Not enough memory resources are available to complete this operation. (0x8007000E)"},
      {"render enumeration after a good capture list",
       R"({"capture": {"endpoints": [{"id": "a", "state": 1}]}, "render": {"enumAudioEndpoints": {"hresult": "0x88890004"}}})",
       "EnumAudioEndpoints: (0x88890004)"},
      {"count", R"({"render": {"getCount": {"hresult": -2147467259, "description": "Unspecified error"}}})",
       "GetCount: Unspecified error (0x80004005)"},
      {"second item", R"({"capture": {"endpoints": [{"id": "a", "state": 1}, {"id": "b", "state": 1, "item": {"hresult": "0x80070057", "description": "The parameter is incorrect."}}]}})",
       "Item: The parameter is incorrect. (0x80070057)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness h(std::string(R"({"audioEndpoints": )") + c.section + "}");
    const Reply r = h.call("list_audio_devices");
    ASSERT_TRUE(r.app_error()) << r.text;
    EXPECT_EQ(r.error_code(), "DEVICE");
    EXPECT_EQ(r.error_message(), c.message);
    // Checked for every case, so handles taken before each failing call must be released on that
    // path too.
    EXPECT_EQ(h.machine().core_audio().live_objects(), 0) << "every handle is released on the failing path";
  }
}

TEST(EndpointListing, EndpointWithoutIdIsLeftOutAndTheRestListed) {
  // An endpoint whose id cannot be read is dropped from the list, unlike a failing Item, which
  // fails the whole listing; an id that reads but is not valid UTF-16 keeps its endpoint.
  auto machine = machine_with(R"({"capture": {"endpoints": [
      {"id": "first", "state": 1},
      {"id": "broken", "state": 1, "getId": {"hresult": "0x80004005"}},
      {"idUnits": [97, 55296, 98], "state": 1}]}})");
  const AudioDevices d = list_or_fail(*machine);
  ASSERT_EQ(d.capture.size(), 2u);
  EXPECT_EQ(d.capture[0].id, "first");
  EXPECT_EQ(d.capture[1].id, "") << "an id that is not UTF-16 becomes the empty text";
}

TEST(EndpointListing, StateMapsFromWindowsValuesAndAFailedQueryIsNotPresent) {
  struct Case {
    const char* members;
    DeviceState state;
  };
  // Values 1, 2, 4 and 8 map one to one, and 9, which combines 1 and 8, comes out Unplugged. A
  // failed state query is reported as NotPresent rather than dropping the endpoint.
  const Case cases[] = {
      {R"("state": 1)", DeviceState::Active},     {R"("state": 2)", DeviceState::Disabled},
      {R"("state": 4)", DeviceState::NotPresent}, {R"("state": 8)", DeviceState::Unplugged},
      {R"("state": 9)", DeviceState::Unplugged},  {R"("getState": {"hresult": "0x80004005"})", DeviceState::NotPresent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    auto machine = machine_with(R"({"capture": {"endpoints": [{"id": "x", )" + std::string(c.members) + "}]}}");
    const AudioDevices d = list_or_fail(*machine);
    ASSERT_EQ(d.capture.size(), 1u) << "every state is enumerated (mask 0xF)";
    EXPECT_EQ(d.capture[0].state, c.state);
  }
}

TEST(EndpointListing, PropertiesFallBackToTheirDefaults) {
  struct Case {
    const char* name;
    const char* members;
    const char* expected_name;
    FormFactor form_factor;
    std::optional<bool> enhancements;
  };
  // Each property falls back on its own: the name to "Unknown device", the form factor to Unknown
  // and the enhancements flag to absent. A refused property store hides even a set name. Names are
  // read from VT_LPWSTR or VT_BSTR, and the form factor and flag from VT_UI4, VT_I4 or VT_UINT;
  // any other type falls back. The flag is inverted: 0 means enhancements on, and any non-zero
  // value means off.
  const Case cases[] = {
      {"all readable",
       R"("properties": {"friendlyName": {"vt": "VT_LPWSTR", "value": "Mic"}, "formFactor": {"vt": "VT_UI4", "value": 4}, "disableSysFx": {"vt": "VT_UI4", "value": 0}})",
       "Mic", FormFactor::Microphone, true},
      {"property store refused", R"("openPropertyStore": {"hresult": "0x80070005"}, "properties": {"friendlyName": {"vt": "VT_LPWSTR", "value": "Mic"}})",
       "Unknown device", FormFactor::Unknown, std::nullopt},
      {"nothing set", "", "Unknown device", FormFactor::Unknown, std::nullopt},
      {"reads fail",
       R"("properties": {"friendlyName": {"getValue": {"hresult": "0x80004005"}}, "formFactor": {"getValue": {"hresult": "0x80004005"}}, "disableSysFx": {"getValue": {"hresult": "0x80004005"}}})",
       "Unknown device", FormFactor::Unknown, std::nullopt},
      {"null text pointer", R"("properties": {"friendlyName": {"vt": "VT_LPWSTR", "value": null}})", "Unknown device",
       FormFactor::Unknown, std::nullopt},
      {"name not UTF-16", R"("properties": {"friendlyName": {"vt": "VT_LPWSTR", "units": [77, 56320]}})",
       "Unknown device", FormFactor::Unknown, std::nullopt},
      {"name as BSTR", R"("properties": {"friendlyName": {"vt": "VT_BSTR", "value": "Line \u00e9"}})", "Line \xc3\xa9",
       FormFactor::Unknown, std::nullopt},
      {"name of another type", R"("properties": {"friendlyName": {"vt": "VT_UI4", "value": 3}})", "Unknown device",
       FormFactor::Unknown, std::nullopt},
      {"form factor as VT_I4 and VT_UINT, flag set",
       R"("properties": {"formFactor": {"vt": "VT_I4", "value": 8}, "disableSysFx": {"vt": "VT_UINT", "value": 1}})",
       "Unknown device", FormFactor::Spdif, false},
      {"values of another type", R"("properties": {"formFactor": {"vt": "VT_LPWSTR", "value": "4"}, "disableSysFx": {"vt": 11, "value": 0}})",
       "Unknown device", FormFactor::Unknown, std::nullopt},
      {"flag any non-zero value", R"("properties": {"disableSysFx": {"vt": "VT_I4", "value": -1}})", "Unknown device",
       FormFactor::Unknown, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = machine_with(one_capture(c.members));
    const AudioDevices d = list_or_fail(*machine);
    ASSERT_EQ(d.capture.size(), 1u);
    EXPECT_EQ(d.capture[0].name, c.expected_name);
    EXPECT_EQ(d.capture[0].form_factor, c.form_factor);
    EXPECT_EQ(d.capture[0].audio_enhancements_enabled, c.enhancements);
  }
}

TEST(EndpointListing, FormFactorTable) {
  const FormFactor expected[] = {FormFactor::RemoteNetwork, FormFactor::Speakers,  FormFactor::LineLevel,
                                 FormFactor::Headphones,    FormFactor::Microphone, FormFactor::Headset,
                                 FormFactor::Handset,       FormFactor::Unknown,    FormFactor::Spdif,
                                 FormFactor::DigitalAudioDisplay, FormFactor::Unknown, FormFactor::Unknown};
  // The table is indexed by the Windows value itself. 7, 10 and 11, and 0xFFFFFFFF past the table,
  // map to Unknown.
  for (std::uint32_t v = 0; v < std::size(expected); ++v) {
    EXPECT_EQ(audio::form_factor_from_windows(v), expected[v]) << v;
  }
  EXPECT_EQ(audio::form_factor_from_windows(0xFFFFFFFF), FormFactor::Unknown);
}

TEST(EndpointListing, MixFormatSampleTypeFollowsTagAndSubFormat) {
  struct Case {
    const char* mix;
    const char* sample_type;
  };
  // Tag 65534 defers to the sub-format: the float sub-format reads as float, while pcm and a GUID
  // other than the named ones read as pcm. Without a sub-format, tag 3 reads as float and tag 1 as
  // pcm.
  const Case cases[] = {
      {R"({"formatTag": 65534, "channels": 2, "samplesPerSec": 48000, "bitsPerSample": 32, "subFormat": "float"})", "float"},
      {R"({"formatTag": 65534, "channels": 2, "samplesPerSec": 48000, "bitsPerSample": 24, "subFormat": "pcm"})", "pcm"},
      {R"({"formatTag": 65534, "channels": 2, "samplesPerSec": 48000, "bitsPerSample": 16, "subFormat": "{00000092-0000-0010-8000-00AA00389B71}"})", "pcm"},
      {R"({"formatTag": 3, "channels": 1, "samplesPerSec": 44100, "bitsPerSample": 32})", "float"},
      {R"({"formatTag": 1, "channels": 1, "samplesPerSec": 44100, "bitsPerSample": 16})", "pcm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mix);
    CommandHarness h(R"({"audioEndpoints": )" + one_capture(std::string(R"("mixFormat": )") + c.mix) + "}");
    const Reply r = h.call("list_audio_devices");
    ASSERT_TRUE(r.ok()) << r.text;
    const json::Value& mix = *r.value.find("capture")->items()[0].find("mixFormat");
    ASSERT_TRUE(mix.is_object());
    EXPECT_EQ(mix.find("sampleType")->as_string(), c.sample_type);
  }
}

TEST(EndpointListing, ProbesAskTheMixFormatsChannelsWithTheirMask) {
  struct Case {
    const char* members;
    std::uint16_t channels;
    std::uint32_t mask;
  };
  // Probes copy the mix format's channel count, using 1 when it is 0 and 2 when there is no mix
  // format or it cannot be read. The mask is 0x4 for one channel, 0x3 for two and 0 for four.
  const Case cases[] = {
      {R"("mixFormat": {"formatTag": 3, "channels": 1, "samplesPerSec": 48000, "bitsPerSample": 32})", 1, 0x4},
      {R"("mixFormat": {"formatTag": 3, "channels": 2, "samplesPerSec": 48000, "bitsPerSample": 32})", 2, 0x3},
      {R"("mixFormat": {"formatTag": 3, "channels": 4, "samplesPerSec": 48000, "bitsPerSample": 32})", 4, 0x0},
      {R"("mixFormat": {"formatTag": 3, "channels": 0, "samplesPerSec": 48000, "bitsPerSample": 32})", 1, 0x4},
      {R"("mixFormat": null)", 2, 0x3},
      {R"("getMixFormat": {"hresult": "0x88890001"})", 2, 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    auto machine = machine_with(one_capture(c.members));
    list_or_fail(*machine);
    const auto probes = machine->core_audio().probes();
    ASSERT_EQ(probes.size(), 12u);
    std::size_t k = 0;
    // Probes come in grid order, rate outer and depth inner, and each is extensible PCM even when
    // the mix format is float. block_align is channels·bits/8, so stereo 24-bit is 6 bytes, and at
    // 48000 Hz that is 288000 bytes per second.
    for (std::uint32_t rate : {44'100u, 48'000u, 96'000u, 192'000u}) {
      for (std::uint16_t bits : {16, 24, 32}) {
        const ca::WaveFormatExtensible& f = probes[k++].format;
        EXPECT_EQ(f.format_tag, 0xFFFE);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.samples_per_sec, rate);
        EXPECT_EQ(f.block_align, c.channels * bits / 8);
        EXPECT_EQ(f.avg_bytes_per_sec, rate * c.channels * bits / 8);
        EXPECT_EQ(f.bits_per_sample, bits);
        EXPECT_EQ(f.cb_size, 22);
        EXPECT_EQ(f.valid_bits_per_sample, bits);
        EXPECT_EQ(f.channel_mask, c.mask);
        EXPECT_EQ(f.sub_format, ca::ksdataformat_subtype_pcm);
      }
    }
  }
}

TEST(EndpointListing, OnlyAnExactSOkMarksACellSupported) {
  // Only an hresult of exactly 0 marks a cell supported: an entry without one behaves as 0, and a
  // success code of 1 is refused. The mono 96000/16 entry does not match the stereo probe, so its
  // cell stays refused.
  auto machine = machine_with(one_capture(R"("mixFormat": {"formatTag": 3, "channels": 2, "samplesPerSec": 48000, "bitsPerSample": 32},
      "exclusive": [{"samplesPerSec": 44100, "bitsPerSample": 16, "channels": 2},
                    {"samplesPerSec": 48000, "bitsPerSample": 24, "channels": 2, "hresult": 1},
                    {"samplesPerSec": 96000, "bitsPerSample": 24, "channels": 2, "hresult": "0x88890008"},
                    {"samplesPerSec": 192000, "bitsPerSample": 32, "channels": 2, "hresult": 0},
                    {"samplesPerSec": 96000, "bitsPerSample": 16, "channels": 1}])"));
  const AudioDevices d = list_or_fail(*machine);
  ASSERT_EQ(d.capture.size(), 1u);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> supported;
  for (const auto& cell : d.capture[0].exclusive_formats) {
    if (cell.supported) supported.emplace_back(cell.sample_rate, cell.bit_depth);
  }
  const std::vector<std::pair<std::uint32_t, std::uint16_t>> expected = {{44'100, 16}, {192'000, 32}};
  EXPECT_EQ(supported, expected);
}

TEST(EndpointListing, EndpointThatCannotBeActivatedHasNoFormatAndTwelveRefusedCells) {
  // A failed Activate leaves no mix format. The capture endpoint still lists all twelve cells,
  // each refused, while the render one lists none.
  auto machine = machine_with(R"({
      "capture": {"endpoints": [{"id": "c", "state": 1, "activate": {"hresult": "0x88890004"}}]},
      "render": {"endpoints": [{"id": "r", "state": 1, "activate": {"hresult": "0x88890004"}}]}})");
  const AudioDevices d = list_or_fail(*machine);
  ASSERT_EQ(d.capture.size(), 1u);
  ASSERT_EQ(d.render.size(), 1u);
  EXPECT_FALSE(d.capture[0].mix_format.has_value());
  std::vector<audio::model::ExclusiveFormatSupport> expected;
  for (std::uint32_t rate : {44'100u, 48'000u, 96'000u, 192'000u}) {
    for (std::uint16_t bits : {16, 24, 32}) expected.push_back({rate, bits, false});
  }
  EXPECT_EQ(d.capture[0].exclusive_formats, expected);
  EXPECT_FALSE(d.render[0].mix_format.has_value());
  EXPECT_TRUE(d.render[0].exclusive_formats.empty());
}

TEST(EndpointListing, RenderEndpointsAreNeverProbed) {
  // The render endpoint gets its mix format, but its exclusive entry is never asked about, and no
  // probe is recorded at all.
  auto machine = machine_with(R"({"render": {"endpoints": [{"id": "r", "state": 1,
      "mixFormat": {"formatTag": 3, "channels": 2, "samplesPerSec": 48000, "bitsPerSample": 32},
      "exclusive": [{"samplesPerSec": 48000, "bitsPerSample": 16, "channels": 2}]}]}})");
  const AudioDevices d = list_or_fail(*machine);
  ASSERT_EQ(d.render.size(), 1u);
  EXPECT_TRUE(d.render[0].mix_format.has_value());
  EXPECT_TRUE(d.render[0].exclusive_formats.empty());
  EXPECT_TRUE(machine->core_audio().probes().empty());
}

TEST(EndpointListing, DefaultFlagsCompareIdsByteForByte) {
  struct Case {
    const char* name;
    const char* defaults;
    bool a_default, a_communications, b_default, b_communications;
  };
  // Ids are compared exactly, so "{a}" does not match "{A}" and "B" does not match "b". One role's
  // lookup failing leaves the other role's flag intact.
  const Case cases[] = {
      {"both roles on one endpoint", R"({"console": "{A}", "communications": "{A}"})", true, true, false, false},
      {"roles on different endpoints", R"({"console": "{A}", "communications": "b"})", true, false, false, true},
      {"no default endpoint", R"({})", false, false, false, false},
      {"id differing in letter case", R"({"console": "{a}", "communications": "B"})", false, false, false, false},
      {"lookup fails", R"({"console": {"hresult": "0x80070490"}, "communications": "b"})", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto machine = machine_with(R"({"capture": {"defaults": )" + std::string(c.defaults) +
                                R"(, "endpoints": [{"id": "{A}", "state": 1}, {"id": "b", "state": 1}]}})");
    const AudioDevices d = list_or_fail(*machine);
    ASSERT_EQ(d.capture.size(), 2u);
    EXPECT_EQ(d.capture[0].is_default, c.a_default);
    EXPECT_EQ(d.capture[0].is_communications_default, c.a_communications);
    EXPECT_EQ(d.capture[1].is_default, c.b_default);
    EXPECT_EQ(d.capture[1].is_communications_default, c.b_communications);
  }
}

TEST(EndpointListing, DefaultWhoseIdCannotBeReadIsNoDefault) {
  // The endpoint's id fails for the default lookup as well as in the listing.
  auto machine = machine_with(R"({"capture": {"defaults": {"console": "x"}, "endpoints": [
      {"id": "x", "state": 1, "getId": {"hresult": "0x80004005"}}, {"id": "", "state": 1}]}})");
  const AudioDevices d = list_or_fail(*machine);
  ASSERT_EQ(d.capture.size(), 1u);
  EXPECT_FALSE(d.capture[0].is_default);
}

TEST(EndpointListing, EveryHandleIsReleasedAndComInitialisedOncePerListing) {
  auto machine = platform::sim::Machine::standard();
  // Two listings run on one machine: each initialises COM once and releases every object it took,
  // so the counts are 2 and 0 after both.
  list_or_fail(*machine);
  list_or_fail(*machine);
  EXPECT_EQ(machine->core_audio().live_objects(), 0);
  EXPECT_EQ(machine->core_audio().com_initialisations(), 2);
}

TEST(EndpointListing, ComErrorTextHasTheCodeInUpperCaseHex) {
  // The code is printed as eight upper-case hex digits, zero padded, so 1 becomes 0x00000001. An
  // empty description drops the separating space, and com_call_error prefixes the call name and
  // tags the error as Device.
  EXPECT_EQ(ca::format_hresult(static_cast<std::int32_t>(0x8889000A)), "0x8889000A");
  EXPECT_EQ(ca::format_hresult(1), "0x00000001");
  EXPECT_EQ(ca::com_error_text("Element not found.", static_cast<std::int32_t>(0x80070490)),
            "Element not found. (0x80070490)");
  EXPECT_EQ(ca::com_error_text("", static_cast<std::int32_t>(0x88890004)), "(0x88890004)");
  const AppError e = audio::com_call_error("GetCount", {-1, "x (0xFFFFFFFF)"});
  EXPECT_EQ(e, (AppError{ErrorCode::Device, "GetCount: x (0xFFFFFFFF)"}));
}

TEST(EndpointListing, InventoryReadsBackFromItsWireForm) {
  auto machine = platform::sim::Machine::standard();
  const AudioDevices d = list_or_fail(*machine);
  // The wire form read back must equal the inventory, and the reader refuses a render entry that
  // has only an id.
  const json::Text text = json::to_json_text(d);
  auto back = json::read_document(text.json, audio::model::read_audio_devices);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, d);
  auto refused = json::read_document(R"({"capture": [], "render": [{"id": "x"}]})", audio::model::read_audio_devices);
  EXPECT_FALSE(refused.has_value());
}

TEST(EndpointListing, ProfileSectionErrorsNameTheSection) {
  // A state given as text is rejected when the profile is loaded, and the error text must mention
  // the audioEndpoints section.
  auto machine = platform::sim::Machine::from_profile_text(R"({"audioEndpoints": {"capture": {"endpoints": [{"state": "on"}]}}})");
  ASSERT_FALSE(machine.has_value());
  EXPECT_NE(machine.error().find("audioEndpoints"), std::string::npos) << machine.error();
}

}  // namespace
}  // namespace morlinex::testing
