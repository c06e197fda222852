#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "error/type_registration.h"
#include "support/bindings_wire.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using namespace bindings;
using ::testing::HasSubstr;

TypeCollection sample_types() {
  TypeCollection types;
  const DataType mode = types.define("tests::model", "Mode", [](TypeCollection&) {
    return enumeration({}, rename_all(RenameRule::CamelCase), {unit_variant("Shared"), unit_variant("FullCheck")});
  });
  types.define("tests::model", "Status", [&](TypeCollection&) {
    return record({}, rename_all(RenameRule::CamelCase),
                  {field("sample_rate", u32()), field("channels", u16()), field("offset", i16()),
                   field("level", f32()), field("mode", mode), field("label", nullable(string())),
                   field("peaks", list_of(f32()))});
  });
  types.define("tests::model", "Stream", [](TypeCollection&) {
    Attributes tagged = rename_all(RenameRule::CamelCase);
    tagged.tag = "type";
    return enumeration({}, tagged,
                       {struct_variant("Devices", {field("devices", list_of(string()))}), unit_variant("Idle")});
  });
  register_result(types);
  return types;
}

struct WireCase {
  DataType type;
  std::string_view json;
  std::string_view mismatch;  // empty: the value conforms
};

TEST(WireConformance, HoldsValuesToTheFormOfTheirDescription) {
  const TypeCollection types = sample_types();
  const std::string status_ok =
      R"({"sampleRate":48000,"channels":2,"offset":-32768,"level":-3.5,"mode":"fullCheck","label":null,"peaks":[0.5,1]})";
  const WireCase cases[] = {
      {named("Status"), status_ok, ""},
      {named("Status"), R"({"channels":2,"sampleRate":48000,"offset":0,"level":0,"mode":"shared","label":"a","peaks":[]})",
       "$: keys [channels, sampleRate"},
      {named("Status"), R"({"sampleRate":48000,"channels":2,"offset":0,"level":0,"mode":"shared","label":null})",
       "$: keys"},
      {named("Status"), R"({"sampleRate":-1,"channels":2,"offset":0,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.sampleRate: expected an integer of type u32"},
      {named("Status"), R"({"sampleRate":1,"channels":65536,"offset":0,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.channels: expected an integer of type u16"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":-32769,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.offset: expected an integer of type i16"},
      {named("Status"), R"({"sampleRate":2.5,"channels":1,"offset":0,"level":0,"mode":"shared","label":null,"peaks":[]})",
       "$.sampleRate: expected an integer"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":null,"mode":"shared","label":null,"peaks":[]})",
       "$.level: expected a number"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0,"mode":"Shared","label":null,"peaks":[]})",
       "$.mode: no variant of Mode"},
      {named("Status"), R"({"sampleRate":1,"channels":1,"offset":0,"level":0,"mode":"shared","label":null,"peaks":["x"]})",
       "$.peaks[0]: expected a number"},
      {named("Stream"), R"({"type":"devices","devices":["pad"]})", ""},
      {named("Stream"), R"({"type":"idle"})", ""},
      {named("Stream"), R"({"devices":[],"type":"devices"})", "$: keys [devices, type]"},
      {named("Stream"), R"({"type":"frame"})", "\"frame\" is no variant of Stream"},
      {named("Result", {u8(), string()}), R"({"ok":7})", ""},
      {named("Result", {u8(), string()}), R"({"err":7})", "$.err: expected a string"},
      {unknown(), R"({"any":[1,true,null]})", ""},
      {unit(), "null", ""},
      {unit(), "0", "$: expected null"},
      {nullable(named("Mode")), "null", ""},
  };
  for (const WireCase& c : cases) {
    const auto mismatch = wire_mismatch(parse_or_fail(c.json), c.type, types);
    if (c.mismatch.empty()) {
      EXPECT_EQ(mismatch, std::nullopt) << c.json;
    } else {
      ASSERT_TRUE(mismatch.has_value()) << c.json;
      EXPECT_THAT(*mismatch, HasSubstr(std::string(c.mismatch))) << c.json;
    }
  }
}

struct CallCase {
  std::string_view command;
  std::string_view args;
};

// Every command that stands answers in the form the front end is compiled against.
TEST(WireConformance, RealRepliesMatchTheBindings) {
  const BindingsOracle bindings;
  const CallCase calls[] = {
      {"get_settings", "{}"},
      {"save_settings", R"({"settings":{"theme":"light","fftSize":8192}})"},
      {"save_settings", R"({"settings":{"pollingWindowSecs":3}})"},
      {"get_app_info", "{}"},
      {"gpu_compute_results", R"({"frameTimesMs":[16.7,16.6,17.1,33.4],"warmupSecs":0})"},
      {"gpu_compute_results", R"({"frameTimesMs":[],"warmupSecs":0})"},
      {"gpu_compute_score", R"({"avgFps":60,"renderedPixels":2073600,"scene":"shaderAlu","loadIsCustom":false})"},
      {"gpu_compute_score", R"({"avgFps":60,"renderedPixels":2073600,"scene":"geometry","loadIsCustom":true})"},
  };
  CommandHarness h;
  for (const CallCase& c : calls) {
    const Reply r = h.call(c.command, c.args);
    if (r.ok()) {
      EXPECT_EQ(bindings.reply_mismatch(c.command, r.value), std::nullopt) << c.command << " " << r.text;
    } else if (r.app_error()) {
      EXPECT_EQ(bindings.rejection_mismatch(r.value), std::nullopt) << c.command << " " << r.text;
    } else {
      ADD_FAILURE() << c.command << " " << c.args << " was not answered by the command: " << r.text;
    }
  }
}

}  // namespace
}  // namespace morlinex::testing
