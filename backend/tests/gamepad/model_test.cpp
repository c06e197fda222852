/*
 * Fixes the JSON wire form of the gamepad model types: controller info, battery, button and axis
 * descriptors, enumerations, input frames, stream messages and polling statistics. Unset optional
 * fields are still written, as null, and non-finite numbers become null. Floats are written in
 * their shortest single-precision form, and enumerations as lower-camel strings, which are also
 * the only strings they read back from. Read-back tests parse the written text and expect the same
 * value, and they refuse wrong shapes and repeated keys.
 */
#include "gamepad/model.h"

#include <gtest/gtest.h>

#include "gamepad/polling.h"
#include "json/parse.h"
#include "json/write.h"

namespace morlinex::gamepad {
namespace {

// Takes any value that json::to_json_text accepts and returns only the text.
std::string text_of(const auto& value) { return json::to_json_text(value).json; }

// Sets only id, name, pad type label, GUID and the axis and button counts; every other field keeps
// its default.
ControllerInfo bare_raw_joystick() {
  ControllerInfo c;
  c.id = 7;
  c.name = "Stick";
  c.pad_type_label = "Unknown";
  c.guid = "00";
  c.num_axes = 2;
  c.num_buttons = 4;
  return c;
}

TEST(GamepadWireForm, ControllerWithoutOptionalTextsWritesEveryKeyWithNull) {
  // The defaults show up as: padType "unknown", family "generic", connection "unknown", a battery
  // of unknown/none with a null percent, all capabilities false, empty lists, and zero hats and
  // touchpads.
  EXPECT_EQ(text_of(bare_raw_joystick()),
            R"({"id":7,"playerIndex":null,"name":"Stick","isGamepad":false,"padType":"unknown",)"
            R"("padTypeLabel":"Unknown","family":"generic","vendorId":null,"productId":null,"productVersion":null,)"
            R"("serial":null,"guid":"00","firmware":null,"connection":"unknown",)"
            R"("battery":{"state":"unknown","percent":null,"source":"none"},)"
            R"("capabilities":{"rumble":false,"triggerRumble":false,"led":false,"playerLeds":false,"gyro":false,)"
            R"("accelerometer":false,"touchpad":false},"mapping":null,"buttons":[],"axes":[],)"
            R"("numAxes":2,"numButtons":4,"numHats":0,"touchpadCount":0,"touchpadFingers":0})");
}

TEST(GamepadWireForm, ControllerTextsAreEscapedAndDescriptorsKeepTheirOrder) {
  ControllerInfo c = bare_raw_joystick();
  // Quotes, a backslash and a non-ASCII letter must survive the escaping and parse back equal.
  c.name = "Pad \"Ω\"\\";
  c.player_index = 2;
  c.vendor_id = "0x045E";
  c.battery = Battery{BatteryState::OnBattery, std::nullopt, BatterySource::XInput};
  c.buttons = {{0, "south", "South"}, {20, "touchpad", "Touchpad"}};
  c.axes = {{4, "leftTrigger", "Left Trigger"}};
  const auto parsed = json::parse(text_of(c));
  ASSERT_TRUE(parsed) << text_of(c);
  EXPECT_EQ(parsed->find("name")->as_string(), c.name);
  EXPECT_EQ(parsed->find("playerIndex")->as_number().u, 2u);
  EXPECT_EQ(text_of(c.battery), R"({"state":"onBattery","percent":null,"source":"xInput"})");
  EXPECT_EQ(text_of(c.buttons),
            R"([{"index":0,"id":"south","label":"South"},{"index":20,"id":"touchpad","label":"Touchpad"}])");
}

TEST(GamepadWireForm, EnumerationsUseTheirWireStrings) {
  EXPECT_EQ(text_of(PadType::XboxOne), R"("xboxOne")");
  EXPECT_EQ(text_of(PadType::JoyConPair), R"("joyConPair")");
  EXPECT_EQ(text_of(PadType::Xbox360), R"("xbox360")");
  EXPECT_EQ(text_of(PadFamily::PlayStation), R"("playStation")");
  EXPECT_EQ(text_of(BatterySource::XInput), R"("xInput")");
  EXPECT_EQ(text_of(BatteryState::NoBattery), R"("noBattery")");
  EXPECT_EQ(text_of(ConnectionKind::Wireless), R"("wireless")");
  EXPECT_EQ(text_of(EventKind::Touchpad), R"("touchpad")");
}

TEST(GamepadWireForm, EnumerationsAreReadOnlyFromTheirWireStrings) {
  const auto read = [](std::string_view text) {
    auto v = json::parse(text);
    // Text that fails to parse becomes an empty ReadError, so it also counts as a refusal.
    return v ? read_pad_type(*v) : json::ReadResult<PadType>(std::unexpected(json::ReadError{}));
  };
  EXPECT_EQ(read(R"("xboxOne")").value(), PadType::XboxOne);
  EXPECT_FALSE(read(R"("XboxOne")"));
  EXPECT_FALSE(read(R"("xbox_one")"));
  EXPECT_FALSE(read("3"));
  EXPECT_FALSE(read(R"({"xboxOne": null})"));
  // The k-th entry of pad_family_wire_names must read back as PadFamily k, which ties the table
  // order to the enumeration order.
  for (std::size_t k = 0; k < pad_family_wire_names.size(); ++k) {
    auto v = json::parse("\"" + std::string(pad_family_wire_names[k]) + "\"");
    EXPECT_EQ(read_pad_family(*v).value(), static_cast<PadFamily>(k));
  }
}

TEST(GamepadWireForm, FrameOfARawJoystickWithoutSensorsOrTouches) {
  InputFrame f;
  f.id = 7;
  f.seq = 3;
  f.timestamp_ns = 1500000000;
  f.joystick = JoystickFrame{{-32768, 32767}, {true, false}, {8}};
  // seq and timestamp are written as doubles (3.0 and 1500000000.0). Raw axes keep the full signed
  // 16-bit range. A missing gamepad, gyro or accel writes null, and no touches write [].
  EXPECT_EQ(text_of(f),
            R"({"id":7,"seq":3.0,"timestampNs":1500000000.0,"gamepad":null,)"
            R"("joystick":{"axes":[-32768,32767],"buttons":[true,false],"hats":[8]},)"
            R"("touches":[],"gyro":null,"accel":null})");
}

TEST(GamepadWireForm, FrameOfAMappedPadWithSensorsAndATouch) {
  InputFrame f;
  f.id = 1;
  GamepadFrame g;
  g.left_x = -1.0f;
  g.trigger_right = 0.5f;
  g.raw_left_x = -32768;
  g.raw_trigger_right = 16384;
  // Bits 0 and 20 give 1 + 1048576 = 1048577, the button mask that appears in the text.
  g.buttons = (1u << 0) | (1u << 20);
  f.gamepad = g;
  f.touches = {TouchPoint{0, 0.25f, 0.5f, 1.0f}};
  f.gyro = Vec3{1.5f, 0, -2};
  f.accel = Vec3{0, -1, 0};
  const std::string text = text_of(f);
  EXPECT_NE(text.find(R"("gamepad":{"leftX":-1.0,"leftY":0.0,"rightX":0.0,"rightY":0.0,"triggerLeft":0.0,)"
                      R"("triggerRight":0.5,"rawLeftX":-32768,"rawLeftY":0,"rawRightX":0,"rawRightY":0,)"
                      R"("rawTriggerLeft":0,"rawTriggerRight":16384,"buttons":1048577})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("touches":[{"finger":0,"x":0.25,"y":0.5,"pressure":1.0}],)"
                      R"("gyro":{"x":1.5,"y":0.0,"z":-2.0},"accel":{"x":0.0,"y":-1.0,"z":0.0}})"),
            std::string::npos)
      << text;
}

TEST(GamepadWireForm, SinglePrecisionValuesAreWrittenShortest) {
  // Each float prints as the shortest text that reads back as the same float: 0.1f becomes 0.1
  // rather than its longer double expansion.
  EXPECT_EQ(text_of(Vec3{0.1f, 1e-7f, 3.4028235e38f}), R"({"x":0.1,"y":1e-7,"z":3.4028235e38})");
}

TEST(GamepadWireForm, NonFiniteValuesAreNull) {
  EXPECT_EQ(text_of(Vec3{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0}),
            R"({"x":null,"y":null,"z":0.0})");
  // The double value of a log event follows the same rule: infinity is written as null.
  GamepadLogEvent e{1, 2, EventKind::Sensor, "gyro", std::numeric_limits<double>::infinity()};
  EXPECT_EQ(text_of(e), R"({"id":1,"timestampNs":2.0,"kind":"sensor","control":"gyro","value":null})");
}

TEST(GamepadWireForm, StreamMessagesCarryTheTypeFirstAndOnePayloadKey) {
  struct Case {
    GamepadStream message;
    const char* expected;
  };
  InputFrame frame;
  frame.id = 2;
  // The "type" key always comes first, followed by one payload key named after that type.
  const Case cases[] = {
      {GamepadStream{GamepadStream::Devices{}}, R"({"type":"devices","devices":[]})"},
      {GamepadStream{GamepadStream::Frame{frame}},
       R"({"type":"frame","frame":{"id":2,"seq":0.0,"timestampNs":0.0,"gamepad":null,)"
       R"("joystick":{"axes":[],"buttons":[],"hats":[]},"touches":[],"gyro":null,"accel":null}})"},
      {GamepadStream{GamepadStream::Events{{GamepadLogEvent{2, 5, EventKind::Connection, "connected", 1}}}},
       R"({"type":"events","events":[{"id":2,"timestampNs":5.0,"kind":"connection","control":"connected","value":1.0}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.message), c.expected);
}

TEST(GamepadWireForm, PollingStatistics) {
  PollingStats s;
  s.id = 1;
  s.window_secs = 2;
  s.sample_count = 3;
  s.median_hz = 250;
  s.mean_interval_ms = 4;
  s.jitter_ms = 0;
  s.min_interval_ms = 4;
  s.max_interval_ms = std::numeric_limits<double>::infinity();
  s.histogram = {HistBucket{4.0, 3}};
  s.connection = ConnectionKind::Wired;
  // The infinite maximum interval is written as null, windowSecs is an integer, and an empty
  // optional of PollingStats writes null.
  EXPECT_EQ(text_of(s),
            R"({"id":1,"windowSecs":2,"sampleCount":3,"medianHz":250.0,"meanIntervalMs":4.0,"jitterMs":0.0,)"
            R"("minIntervalMs":4.0,"maxIntervalMs":null,"histogram":[{"startMs":4.0,"count":3}],"connection":"wired"})");
  EXPECT_EQ(text_of(std::optional<PollingStats>{}), "null");
}

TEST(GamepadWireForm, ControllerReadBackFromItsWireForm) {
  ControllerInfo c = bare_raw_joystick();
  c.is_gamepad = true;
  c.pad_type = PadType::Ps5;
  c.family = PadFamily::PlayStation;
  c.serial = "S1";
  c.battery = Battery{BatteryState::Charging, 80, BatterySource::Sdl};
  c.capabilities.gyro = true;
  c.mapping = "m";
  c.buttons = {{1, "east", "East"}};
  c.touchpad_count = 1;
  const auto parsed = json::parse(text_of(c));
  ASSERT_TRUE(parsed);
  const auto read = read_controller_info(*parsed);
  ASSERT_TRUE(read) << read.error().message;
  // The written text, parsed and read back, must equal the whole original, including enums, the
  // battery percent, capabilities and descriptors.
  EXPECT_EQ(*read, c);
}

TEST(GamepadWireForm, ControllerReadingRefusesWrongFormsAndRepeatedKeys) {
  // Each is valid JSON but refused as a controller: no id, a repeated id, a pad type in the wrong
  // case, a battery percent of 101.5, a button without a label, and an array instead of an object.
  const char* bad[] = {
      R"({"name": "no id"})",
      R"({"id": 1, "id": 2})",
      R"({"id": 1, "padType": "PS5"})",
      R"({"id": 1, "battery": {"percent": 101.5}})",
      R"({"id": 1, "buttons": [{"index": 1, "id": "a"}]})",
      R"([1])",
  };
  for (const char* text : bad) {
    const auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_FALSE(read_controller_info(*parsed)) << text;
  }
}

}  // namespace
}  // namespace morlinex::gamepad
