// The stand-in service's setup from a machine profile and its mapping strings.

#include <gtest/gtest.h>

#include "gamepad/standin/mapping.h"
#include "gamepad/standin/setup.h"
#include "json/parse.h"

namespace morlinex::gamepad::standin {
namespace {

// Records a failed parse as a test failure instead of aborting, and returns a JSON null so the
// calling test's own assertions report what went wrong.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value::null();
}

// An empty profile object has no "gamepad" section, so the default machine is built. Each of its
// three controllers is found by what it has, not by its position in the list.
TEST(StandInSetup, TheDefaultMachineHasAMappedPadARawJoystickAndAnXInputBattery) {
  const auto setup = service_setup_from_profile(json::Value::object());
  ASSERT_TRUE(setup) << setup.error();
  const auto& c = setup->controllers;
  const auto find = [&](auto predicate) { return std::find_if(c.begin(), c.end(), predicate) != c.end(); };
  EXPECT_TRUE(find([](const SimulatedController& s) {
    // A mapped gamepad has to report a touchpad with at least one touch surface, plus gyro and
    // accelerometer.
    return s.info.is_gamepad && s.info.mapping && s.info.capabilities.touchpad && s.info.touchpad_count > 0 &&
           s.info.capabilities.gyro && s.info.capabilities.accelerometer;
  }));
  EXPECT_TRUE(find([](const SimulatedController& s) {
    // The raw joystick has no mapping, no vendor id, no player index and empty button and axis
    // lists. Its num_axes is still positive, so that count does not depend on those lists.
    return !s.info.is_gamepad && !s.info.mapping && s.info.buttons.empty() && s.info.axes.empty() &&
           !s.info.vendor_id && !s.info.player_index && s.info.num_axes > 0;
  }));
  EXPECT_TRUE(find([](const SimulatedController& s) {
    // An XInput battery is expected to leave its percentage empty.
    return s.info.battery.source == BatterySource::XInput && !s.info.battery.percent;
  }));
  EXPECT_FALSE(setup->trace_requests);
  // Every default controller is connected from the start, with no delay.
  for (const SimulatedController& s : c) EXPECT_EQ(s.connect_after_ms, 0u) << s.info.name;
}

TEST(StandInSetup, AProfileSectionReplacesTheDefault) {
  // A "controllers" array replaces the whole default list rather than merging into it. Any member
  // a controller leaves out keeps its default value.
  const auto setup = service_setup_from_profile(parse(R"({"gamepad": {"traceRequests": true, "controllers": [
      {"info": {"id": 9, "name": "Late", "connection": "wireless"}, "pollingHz": 1000, "jitterMs": 0.5,
       "connectAfterMs": 200, "disconnectAfterMs": 900}]}})"));
  ASSERT_TRUE(setup) << setup.error();
  EXPECT_TRUE(setup->trace_requests);
  ASSERT_EQ(setup->controllers.size(), 1u);
  const SimulatedController& s = setup->controllers[0];
  EXPECT_EQ(s.info.id, 9u);
  EXPECT_EQ(s.info.name, "Late");
  EXPECT_EQ(s.info.connection, ConnectionKind::Wireless);
  EXPECT_EQ(s.info.battery, Battery{});  // members left out take their defaults
  EXPECT_EQ(s.polling_hz, 1000.0);
  EXPECT_EQ(s.jitter_ms, 0.5);
  EXPECT_EQ(s.connect_after_ms, 200u);
  EXPECT_EQ(s.disconnect_after_ms, 900u);
  // An empty array is accepted and yields no controllers; the defaults are not restored.
  EXPECT_TRUE(service_setup_from_profile(parse(R"({"gamepad": {"controllers": []}})")).value().controllers.empty());
}

// When the section gives only traceRequests, the controllers come from the default machine
// unchanged, compared pairwise in the same order.
TEST(StandInSetup, WhatTheSectionLeavesOutComesFromTheDefault) {
  const auto standard = service_setup_from_profile(json::Value::object());
  const auto traced = service_setup_from_profile(parse(R"({"gamepad": {"traceRequests": true}})"));
  ASSERT_TRUE(standard && traced);
  EXPECT_TRUE(traced->trace_requests);
  ASSERT_EQ(traced->controllers.size(), standard->controllers.size());
  for (std::size_t k = 0; k < traced->controllers.size(); ++k) {
    EXPECT_EQ(traced->controllers[k].info, standard->controllers[k].info);
  }
}

TEST(StandInSetup, FaultySectionsAreRefusedWithTheirReason) {
  struct Case {
    const char* section;
    const char* reason;
  };
  // Each reason is matched as a substring of the error. pollingHz is refused both at 0 and at
  // 9000, so it has a lower and an upper limit. Equal connect and disconnect times are refused,
  // repeated ids are refused by number, and a repeated JSON key is refused.
  const Case cases[] = {
      {R"([])", "invalid type: sequence"},
      {R"({"controllers": [{"pollingHz": 100}]})", "missing field `info`"},
      {R"({"controllers": [{"info": {"id": 1}, "pollingHz": 0}]})", "pollingHz"},
      {R"({"controllers": [{"info": {"id": 1}, "pollingHz": 9000}]})", "pollingHz"},
      {R"({"controllers": [{"info": {"id": 1}, "jitterMs": -1}]})", "jitterMs"},
      {R"({"controllers": [{"info": {"id": 1}, "connectAfterMs": 50, "disconnectAfterMs": 50}]})",
       "disconnectAfterMs"},
      {R"({"controllers": [{"info": {"id": 1}}, {"info": {"id": 1}}]})", "controller id 1 is used twice"},
      {R"({"controllers": [{"info": {"id": 1, "family": "PlayStation"}}]})", "unknown variant `PlayStation`"},
      {R"({"controllers": [], "controllers": []})", "duplicate field `controllers`"},
  };
  for (const Case& c : cases) {
    // Each section is wrapped as {"gamepad": <section>} to form a complete profile.
    const auto setup = service_setup_from_profile(parse(std::string(R"({"gamepad": )") + c.section + "}"));
    ASSERT_FALSE(setup) << c.section;
    EXPECT_NE(setup.error().find(c.reason), std::string::npos) << c.reason << " not in " << setup.error();
    // Every refusal also has to name the "gamepad" section, so the error tells the user where in
    // the profile the problem is.
    EXPECT_NE(setup.error().find("\"gamepad\""), std::string::npos) << setup.error();
  }
}

// A mapping string is a 32-hex-digit GUID, a name and at least one bind. Upper-case digits are
// accepted and stored lower-cased, one trailing comma is allowed, and names may contain spaces and
// brackets.
TEST(MappingStrings, AcceptedForms) {
  const char* good[] = {
      "0300a15e091200005a01000000010000,My Pad,a:b0",
      "0300A15E091200005A01000000010000,My Pad,a:b0,b:b1,leftx:a0,platform:Windows,",
      "0300a15e091200005a01000000010000,My Pad 2 (USB),dpup:h0.1",
  };
  for (const char* mapping : good) {
    const auto parsed = parse_mapping_string(mapping);
    ASSERT_TRUE(parsed) << mapping << ": " << parsed.error().message;
    EXPECT_EQ(parsed->guid, "0300a15e091200005a01000000010000");
  }
  EXPECT_EQ(parse_mapping_string("0300a15e091200005a01000000010000,My Pad,a:b0")->name, "My Pad");
}

TEST(MappingStrings, AnythingElseIsInvalidInput) {
  // Each entry breaks one rule: a missing field, a GUID of 31 or 33 characters or with a non-hex
  // digit, an empty name, a bind without a colon or with an empty side, or an empty entry between
  // commas. The last entry shows that two trailing commas are refused, though one is accepted.
  const char* bad[] = {
      "",
      ",",
      "0300a15e091200005a01000000010000",
      "0300a15e091200005a01000000010000,My Pad",
      "0300a15e091200005a01000000010000,My Pad,",
      "0300a15e091200005a0100000001000,My Pad,a:b0",    // 31 digits
      "0300a15e091200005a01000000010000x,My Pad,a:b0",  // 33 characters
      "0300a15e091200005a0100000001000g,My Pad,a:b0",
      "0300a15e091200005a01000000010000,,a:b0",
      "0300a15e091200005a01000000010000,My Pad,a",
      "0300a15e091200005a01000000010000,My Pad,:b0",
      "0300a15e091200005a01000000010000,My Pad,a:",
      "0300a15e091200005a01000000010000,My Pad,a:b0,,b:b1",
      "0300a15e091200005a01000000010000,My Pad,a:b0,,",
  };
  for (const char* mapping : bad) {
    const auto parsed = parse_mapping_string(mapping);
    ASSERT_FALSE(parsed) << mapping;
    // Every rejection uses the same InvalidInput code and must carry a non-empty message.
    EXPECT_EQ(parsed.error().code, ErrorCode::InvalidInput) << mapping;
    EXPECT_FALSE(parsed.error().message.empty());
  }
}

}  // namespace
}  // namespace morlinex::gamepad::standin
