// Core Audio as Windows (here Wine) answers it: the keys and formats the listing
// names, the error texts, and an inventory read from the real enumerator.

// clang-format off
#include <windows.h>
#include <initguid.h>  // defines the keys and GUIDs below in this file
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
#include <mmdeviceapi.h>
#include <functiondiscoverykeys_devpkey.h>
#include <oleauto.h>
// clang-format on

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "audio/endpoints/endpoints.h"
#include "platform/win32/core_audio.h"

namespace morlinex::testing {
namespace {

namespace ca = platform::core_audio;

// Compares field by field because the project's PropertyKey and the SDK's PROPERTYKEY are separate
// types; the eight tail bytes of the GUID are compared with memcmp.
bool same_key(const ca::PropertyKey& ours, const PROPERTYKEY& theirs) {
  return ours.pid == theirs.pid && ours.fmtid.data1 == theirs.fmtid.Data1 && ours.fmtid.data2 == theirs.fmtid.Data2 &&
         ours.fmtid.data3 == theirs.fmtid.Data3 && std::memcmp(ours.fmtid.data4.data(), theirs.fmtid.Data4, 8) == 0;
}

// Same comparison as same_key without the pid: the three leading fields one by one, then the eight
// tail bytes with memcmp.
bool same_guid(const ca::Guid& ours, const GUID& theirs) {
  return ours.data1 == theirs.Data1 && ours.data2 == theirs.Data2 && ours.data3 == theirs.Data3 &&
         std::memcmp(ours.data4.data(), theirs.Data4, 8) == 0;
}

TEST(Win32CoreAudio, KeysAndSubFormatsAreTheSystemHeadersOnes) {
  EXPECT_TRUE(same_key(ca::pkey_device_friendly_name, PKEY_Device_FriendlyName));
  EXPECT_TRUE(same_key(ca::pkey_audio_endpoint_form_factor, PKEY_AudioEndpoint_FormFactor));
  EXPECT_TRUE(same_key(ca::pkey_audio_endpoint_disable_sys_fx, PKEY_AudioEndpoint_Disable_SysFx));
  // The STATIC_ macros expand to the brace-initialiser parts of a GUID, so wrapping them in braces
  // builds a GUID value to compare the project's constants against.
  const GUID pcm = {STATIC_KSDATAFORMAT_SUBTYPE_PCM};
  const GUID ieee_float = {STATIC_KSDATAFORMAT_SUBTYPE_IEEE_FLOAT};
  EXPECT_TRUE(same_guid(ca::ksdataformat_subtype_pcm, pcm));
  EXPECT_TRUE(same_guid(ca::ksdataformat_subtype_ieee_float, ieee_float));
  EXPECT_EQ(ca::device_statemask_all, static_cast<std::uint32_t>(DEVICE_STATEMASK_ALL));
  EXPECT_EQ(static_cast<int>(ca::DataFlow::Capture), eCapture);
  EXPECT_EQ(static_cast<int>(ca::Role::Communications), eCommunications);
}

TEST(Win32CoreAudio, ErrorTextTakesTheErrorObjectThenTheSystemMessage) {
  const ca::ComError system = platform::win32::com_error_from_hresult(E_INVALIDARG);
  EXPECT_EQ(system.hresult, static_cast<std::int32_t>(E_INVALIDARG));
  // The system text must come before the code, so the whole must be longer than the code part
  // alone; E_INVALIDARG shows as 0x80070057, eight uppercase hex digits in parentheses after one
  // space.
  ASSERT_GT(system.text.size(), std::string(" (0x80070057)").size()) << system.text;
  EXPECT_TRUE(system.text.ends_with(" (0x80070057)")) << system.text;
  EXPECT_NE(system.text.back(), '\n');

  // A code the system has no words for keeps only the code.
  EXPECT_EQ(platform::win32::com_error_from_hresult(static_cast<HRESULT>(0xA0071234)).text, "(0xA0071234)");

  // Builds an error object whose description ends in CRLF and installs it on this thread with
  // SetErrorInfo; the expected text shows the CRLF trimmed and the code appended after one space.
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(L"the endpoint went away\r\n"));
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  create->Release();
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  info->Release();
  EXPECT_EQ(platform::win32::com_error_from_hresult(E_FAIL).text, "the endpoint went away (0x80004005)");
  // The error object is taken by the first reader.
  EXPECT_NE(platform::win32::com_error_from_hresult(E_FAIL).text, "the endpoint went away (0x80004005)");
}

// Lists the real endpoints and checks rules that hold on any machine: capture ids start with
// {0.0.1. and render ids with {0.0.0., only capture endpoints carry the 12 exclusive-mode formats,
// ids are unique across both lists, and at most one capture endpoint is marked default.
TEST(Win32CoreAudio, InventoryOfThisMachineKeepsItsInvariants) {
  auto core_audio = platform::win32::make_core_audio();
  auto devices = audio::list_audio_devices(*core_audio);
  ASSERT_TRUE(devices.has_value()) << devices.error().message;
  std::set<std::string> ids;
  int defaults = 0;
  for (const auto& e : devices->capture) {
    EXPECT_EQ(e.direction, audio::model::EndpointDirection::Capture);
    EXPECT_EQ(e.exclusive_formats.size(), 12u) << e.name;
    EXPECT_TRUE(e.id.starts_with("{0.0.1.")) << e.id;
    defaults += e.is_default;
    ids.insert(e.id);
  }
  for (const auto& e : devices->render) {
    EXPECT_EQ(e.direction, audio::model::EndpointDirection::Render);
    EXPECT_TRUE(e.exclusive_formats.empty()) << e.name;
    EXPECT_TRUE(e.id.starts_with("{0.0.0.")) << e.id;
    ids.insert(e.id);
  }
  // The set drops repeated ids, so its size equals the sum of both lists only when no id occurs
  // twice.
  EXPECT_EQ(ids.size(), devices->capture.size() + devices->render.size()) << "ids are unique";
  // Only capture endpoints are counted here; render defaults are not checked.
  EXPECT_LE(defaults, 1);
  for (const auto& e : devices->capture) {
    // Only active capture endpoints must carry a mix format; disabled or unplugged ones may lack
    // it.
    if (e.state == audio::model::DeviceState::Active) {
      EXPECT_TRUE(e.mix_format.has_value()) << e.name;
    }
  }
  // Listing again from a thread that COM already knows changes nothing.
  auto again = audio::list_audio_devices(*core_audio);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->capture.size(), devices->capture.size());
  EXPECT_EQ(again->render.size(), devices->render.size());
}

}  // namespace
}  // namespace morlinex::testing
