/*
 * Checks the display-naming helpers and the gpu_list_displays command, run against simulated
 * machines described in JSON. The command walks adapters in enumeration order and the outputs of
 * each. It reads colour facts only from outputs that offer the newer output interface (output6),
 * and takes size and refresh rate from the current mode, falling back to the desktop rectangle.
 * Each display records the index and label of the adapter driving it. Any DXGI failure along the
 * way fails the whole command with code DEVICE.
 */
#include "gpu/displays/displays.h"

#include <gtest/gtest.h>

#include "support/harness.h"

namespace morlinex::testing {
namespace {

// Only 0, 1 and 12 have names. Any other value, including a negative one, is shown as "Colour
// space N".
TEST(ColorSpaceName, NamesTheKnownSpacesAndNumbersTheRest) {
  struct Case {
    std::int32_t value;
    const char* name;
  };
  const Case cases[] = {
      {0, "SDR (sRGB / BT.709)"}, {1, "scRGB (linear BT.709)"}, {12, "HDR10 (BT.2100 PQ)"},
      {2, "Colour space 2"},      {13, "Colour space 13"},      {-1, "Colour space -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(gpu::color_space_name(c.value), c.name);
}

// The label is the description followed by vendor_name in brackets, so unknown vendors appear in
// the hex form.
TEST(AdapterLabel, IsTheDescriptionWithTheVendorName) {
  platform::AdapterDesc1 desc;
  const std::u16string text = u"Example GPU";
  std::copy(text.begin(), text.end(), desc.description.begin());
  desc.vendor_id = 0x10DE;
  EXPECT_EQ(gpu::adapter_label(desc), "Example GPU (NVIDIA)");
  desc.vendor_id = 0x0042;
  EXPECT_EQ(gpu::adapter_label(desc), "Example GPU (Unknown (0x0042))");
}

/// A machine whose one adapter has these outputs.
std::string one_adapter(std::string_view outputs) {
  // Vendor 4318 is 0x10DE, so every display on this adapter is labelled "Example GPU (NVIDIA)".
  return std::string(R"({"gpu": {"adapters": [{"description": "Example GPU", "vendorId": 4318, "outputs": [)") +
         std::string(outputs) + "]}]}}";
}

// Expects exactly one display and returns it. If there is none, an empty object is returned
// instead of reading past the end of the list.
json::Value only_display(CommandHarness& h) {
  const Reply r = h.call("gpu_list_displays");
  EXPECT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.value.items().size(), 1u) << r.text;
  return r.value.items().empty() ? json::Value::object() : r.value.items()[0];
}

TEST(ListDisplays, WritesEveryFieldInOrder) {
  CommandHarness h(one_adapter(
      R"({"deviceName": "\\\\.\\DISPLAY1", "desktop": {"left": 0, "top": 0, "right": 3840, "bottom": 2160},
          "bitsPerColor": 10, "colorSpace": 12, "mode": {"width": 3840, "height": 2160, "frequency": 144}})"));
  const Reply r = h.call("gpu_list_displays");
  ASSERT_TRUE(r.ok()) << r.text;
  // The whole reply text is compared, so field order matters. hdrEnabled is derived from
  // colorSpace 12, and attachedToDesktop is true when the profile does not set it.
  EXPECT_EQ(r.text,
            R"j([{"deviceName":"\\\\.\\DISPLAY1","width":3840,"height":2160,"refreshHz":144,"bitsPerColor":10,)j"
            R"j("hdrEnabled":true,"colorSpace":"HDR10 (BT.2100 PQ)","drivingAdapterIndex":0,)j"
            R"j("drivingAdapter":"Example GPU (NVIDIA)","attachedToDesktop":true}])j");
}

TEST(ListDisplays, OnlyHdr10CountsAsHdr) {
  struct Case {
    int color_space;
    const char* name;
    bool hdr;
  };
  // Only colour space 12 turns hdrEnabled on; scRGB, SDR and unnamed spaces do not.
  const Case cases[] = {{12, "HDR10 (BT.2100 PQ)", true},
                        {1, "scRGB (linear BT.709)", false},
                        {0, "SDR (sRGB / BT.709)", false},
                        {2, "Colour space 2", false}};
  for (const Case& c : cases) {
    CommandHarness h(one_adapter(R"({"colorSpace": )" + std::to_string(c.color_space) + "}"));
    const json::Value d = only_display(h);
    EXPECT_EQ(d.find("colorSpace")->as_string(), c.name);
    EXPECT_EQ(d.find("hdrEnabled")->as_bool(), c.hdr) << c.color_space;
  }
}

// With output6 false, bitsPerColor, colorSpace and hdrEnabled are null even though the profile
// gives them. The failGetDesc1 setting causes no error, which shows GetDesc1 is never called on
// such an output. The refresh rate still comes from the mode.
TEST(ListDisplays, AnOutputWithoutTheNewerInterfaceHasNoColourFacts) {
  CommandHarness h(one_adapter(
      R"({"output6": false, "bitsPerColor": 10, "colorSpace": 12,
          "failGetDesc1": {"message": "never asked"}, "mode": {"width": 1920, "height": 1080, "frequency": 60}})"));
  const json::Value d = only_display(h);
  EXPECT_TRUE(d.find("bitsPerColor")->is_null());
  EXPECT_TRUE(d.find("colorSpace")->is_null());
  EXPECT_TRUE(d.find("hdrEnabled")->is_null());
  EXPECT_EQ(d.find("refreshHz")->as_number().u, 60u);
}

TEST(ListDisplays, SizeAndRefreshComeFromTheCurrentMode) {
  struct Case {
    const char* output;
    std::uint64_t width;
    std::uint64_t height;
    std::optional<std::uint64_t> refresh;
  };
  // The mode's size wins over the desktop rectangle. Without a mode, the size is right minus left
  // and bottom minus top: 4480-1920 gives 2560, and -1080..0 by -400..1520 gives 1080 by 1920, so
  // negative coordinates work. With no mode, or a frequency of 0, refreshHz is null.
  const Case cases[] = {
      {R"("desktop": {"left": 0, "top": 0, "right": 1920, "bottom": 1080},
          "mode": {"width": 2560, "height": 1600, "frequency": 120})", 2560, 1600, 120},
      // A frequency of 0 is no rate; the size still comes from the mode.
      {R"("desktop": {"left": 0, "top": 0, "right": 1920, "bottom": 1080},
          "mode": {"width": 1280, "height": 720, "frequency": 0})", 1280, 720, std::nullopt},
      // Without a mode the desktop rectangle gives the size.
      {R"("desktop": {"left": 1920, "top": 0, "right": 4480, "bottom": 1440}, "mode": null)", 2560, 1440,
       std::nullopt},
      {R"("desktop": {"left": -1080, "top": -400, "right": 0, "bottom": 1520})", 1080, 1920, std::nullopt},
  };
  for (const Case& c : cases) {
    CommandHarness h(one_adapter(std::string("{") + c.output + "}"));
    const json::Value d = only_display(h);
    EXPECT_EQ(d.find("width")->as_number().u, c.width) << c.output;
    EXPECT_EQ(d.find("height")->as_number().u, c.height) << c.output;
    const json::Value& refresh = *d.find("refreshHz");
    EXPECT_EQ(refresh.is_null() ? std::nullopt : std::optional(refresh.as_number().u), c.refresh) << c.output;
  }
}

TEST(ListDisplays, AttachedMeansExactlyOne) {
  struct Case {
    const char* value;
    bool attached;
  };
  // Only the value 1 counts as attached; 0, 2 and -1 do not, with or without the newer interface.
  const Case cases[] = {{"1", true}, {"0", false}, {"2", false}, {"-1", false}};
  for (const Case& c : cases) {
    for (const char* output6 : {"true", "false"}) {
      CommandHarness h(one_adapter(std::string(R"({"attachedToDesktop": )") + c.value + R"(, "output6": )" +
                                   output6 + "}"));
      EXPECT_EQ(only_display(h).find("attachedToDesktop")->as_bool(), c.attached) << c.value << " " << output6;
    }
  }
}

TEST(ListDisplays, ListsOutputsAdapterByAdapterInOrder) {
  // The software adapter has no outputs, so it adds no displays but still takes index 0. The
  // card's displays therefore show index 1. Vendors 4098 and 32902 are 0x1002 and 0x8086, which
  // gives the AMD and Intel labels.
  CommandHarness h(R"({"gpu": {"adapters": [
      {"description": "Software", "vendorId": 5140, "flags": 2},
      {"description": "Card", "vendorId": 4098, "outputs": [{"deviceName": "\\\\.\\DISPLAY1"},
                                                            {"deviceName": "\\\\.\\DISPLAY2", "attachedToDesktop": 0}]},
      {"description": "Laptop panel", "vendorId": 32902, "outputs": [{"deviceName": "\\\\.\\DISPLAY3"}]}]}})");
  const Reply r = h.call("gpu_list_displays");
  ASSERT_TRUE(r.ok()) << r.text;
  struct Expected {
    const char* name;
    std::uint64_t adapter_index;
    const char* adapter;
    bool attached;
  };
  const Expected expected[] = {{"\\\\.\\DISPLAY1", 1, "Card (AMD)", true},
                               {"\\\\.\\DISPLAY2", 1, "Card (AMD)", false},
                               {"\\\\.\\DISPLAY3", 2, "Laptop panel (Intel)", true}};
  ASSERT_EQ(r.value.items().size(), std::size(expected)) << r.text;
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    const json::Value& d = r.value.items()[k];
    EXPECT_EQ(d.find("deviceName")->as_string(), expected[k].name);
    EXPECT_EQ(d.find("drivingAdapterIndex")->as_number().u, expected[k].adapter_index);
    EXPECT_EQ(d.find("drivingAdapter")->as_string(), expected[k].adapter);
    EXPECT_EQ(d.find("attachedToDesktop")->as_bool(), expected[k].attached);
  }
}

TEST(ListDisplays, TheDefaultMachineHasOneDisplay) {
  CommandHarness h;
  const json::Value d = only_display(h);
  EXPECT_EQ(d.find("deviceName")->as_string(), "\\\\.\\DISPLAY1");
  EXPECT_EQ(d.find("drivingAdapterIndex")->as_number().u, 0u);
}

TEST(ListDisplays, FailsWithTheSystemTextWhenDxgiFails) {
  struct Case {
    const char* gpu;
    const char* message;
  };
  // A failure at any stage fails the whole listing with that stage's message, even after earlier
  // outputs were read. The stages are factory creation, adapter enumeration, adapter description,
  // output enumeration, and output description through either interface.
  const Case cases[] = {
      {R"("failCreateFactory": {"message": "no factory"})", "no factory"},
      {R"("failEnumAdapters": {"index": 1, "message": "adapter gone"}, "adapters": [{"outputs": [{}]}, {}])",
       "adapter gone"},
      {R"("adapters": [{"failGetDesc1": {"message": "no adapter description"}, "outputs": [{}]}])",
       "no adapter description"},
      {R"("adapters": [{"outputs": [{}], "failEnumOutputs": {"index": 1, "message": "output gone"}}])", "output gone"},
      {R"("adapters": [{"outputs": [{"failGetDesc1": {"message": "no output description"}}]}])",
       "no output description"},
      {R"("adapters": [{"outputs": [{"output6": false, "failGetDesc": {"message": "no plain description"}}]}])",
       "no plain description"},
  };
  for (const Case& c : cases) {
    CommandHarness h(std::string(R"({"gpu": {)") + c.gpu + "}}");
    const Reply r = h.call("gpu_list_displays");
    ASSERT_TRUE(r.app_error()) << c.gpu << ": " << r.text;
    EXPECT_EQ(r.error_code(), "DEVICE");
    EXPECT_EQ(r.error_message(), c.message);
  }
}

}  // namespace
}  // namespace morlinex::testing
