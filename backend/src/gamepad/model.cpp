/*
 * Converts the gamepad model types declared in model.h to and from JSON. Each write_json overload
 * emits one object whose keys are the camelCase forms of the struct's fields, in declaration
 * order, and relies on wire::member to dispatch nested records, lists and optionals to the
 * matching overload. Enums go out as strings from the wire-name tables in model.h. The stream
 * envelope adds a "type" discriminator chosen by visiting its variant. The readers declare static
 * field tables that json::read_record walks, using the same keys and wire-name tables as the
 * writers.
 */
#include "gamepad/model.h"

#include "gamepad/wire.h"

namespace morlinex::gamepad {

using wire::member;

// Single-letter keys need no case conversion, matching the Vec3 registration, which applies no
// renaming attributes.
void write_json(json::Writer& w, const Vec3& v) {
  w.begin_object();
  member(w, "x", v.x);
  member(w, "y", v.y);
  member(w, "z", v.z);
  w.end_object();
}

void write_json(json::Writer& w, const StickSample& s) {
  w.begin_object();
  member(w, "x", s.x);
  member(w, "y", s.y);
  w.end_object();
}

// Each enum is written as a string from its table in model.h, which lists one name per enumerator
// in declaration order, e.g. PadType::XboxOne as "xboxOne". An enumerator added in model.h needs
// its name added at the same position and the array size raised.
void write_json(json::Writer& w, PadType v) { wire::enum_string(w, v, pad_type_wire_names); }
void write_json(json::Writer& w, PadFamily v) { wire::enum_string(w, v, pad_family_wire_names); }
void write_json(json::Writer& w, ConnectionKind v) { wire::enum_string(w, v, connection_kind_wire_names); }
void write_json(json::Writer& w, BatteryState v) { wire::enum_string(w, v, battery_state_wire_names); }
void write_json(json::Writer& w, BatterySource v) { wire::enum_string(w, v, battery_source_wire_names); }
void write_json(json::Writer& w, EventKind v) { wire::enum_string(w, v, event_kind_wire_names); }

// percent is an optional that the registration declares nullable, so a battery with no known
// charge has no number under that key.
void write_json(json::Writer& w, const Battery& b) {
  w.begin_object();
  member(w, "state", b.state);
  member(w, "percent", b.percent);
  member(w, "source", b.source);
  w.end_object();
}

// The keys are the camelCase spellings the registration's rename rule produces (trigger_rumble
// becomes "triggerRumble"), and read_capabilities looks up the same keys.
void write_json(json::Writer& w, const Capabilities& c) {
  w.begin_object();
  member(w, "rumble", c.rumble);
  member(w, "triggerRumble", c.trigger_rumble);
  member(w, "led", c.led);
  member(w, "playerLeds", c.player_leds);
  member(w, "gyro", c.gyro);
  member(w, "accelerometer", c.accelerometer);
  member(w, "touchpad", c.touchpad);
  w.end_object();
}

void write_json(json::Writer& w, const ControlDescriptor& d) {
  w.begin_object();
  member(w, "index", d.index);
  member(w, "id", d.id);
  member(w, "label", d.label);
  w.end_object();
}

// playerIndex and the six text fields vendorId, productId, productVersion, serial, firmware and
// mapping are optionals, while name and guid are plain strings. battery, capabilities and the
// buttons/axes descriptor lists are written by their own overloads.
void write_json(json::Writer& w, const ControllerInfo& c) {
  w.begin_object();
  member(w, "id", c.id);
  member(w, "playerIndex", c.player_index);
  member(w, "name", c.name);
  member(w, "isGamepad", c.is_gamepad);
  member(w, "padType", c.pad_type);
  member(w, "padTypeLabel", c.pad_type_label);
  member(w, "family", c.family);
  member(w, "vendorId", c.vendor_id);
  member(w, "productId", c.product_id);
  member(w, "productVersion", c.product_version);
  member(w, "serial", c.serial);
  member(w, "guid", c.guid);
  member(w, "firmware", c.firmware);
  member(w, "connection", c.connection);
  member(w, "battery", c.battery);
  member(w, "capabilities", c.capabilities);
  member(w, "mapping", c.mapping);
  member(w, "buttons", c.buttons);
  member(w, "axes", c.axes);
  member(w, "numAxes", c.num_axes);
  member(w, "numButtons", c.num_buttons);
  member(w, "numHats", c.num_hats);
  member(w, "touchpadCount", c.touchpad_count);
  member(w, "touchpadFingers", c.touchpad_fingers);
  w.end_object();
}

// Normalised floats come first, then the raw int16 readings, then the button bitmask, whose bit
// positions are the SDL button indexes listed in ControllerInfo::buttons.
void write_json(json::Writer& w, const GamepadFrame& f) {
  w.begin_object();
  member(w, "leftX", f.left_x);
  member(w, "leftY", f.left_y);
  member(w, "rightX", f.right_x);
  member(w, "rightY", f.right_y);
  member(w, "triggerLeft", f.trigger_left);
  member(w, "triggerRight", f.trigger_right);
  member(w, "rawLeftX", f.raw_left_x);
  member(w, "rawLeftY", f.raw_left_y);
  member(w, "rawRightX", f.raw_right_x);
  member(w, "rawRightY", f.raw_right_y);
  member(w, "rawTriggerLeft", f.raw_trigger_left);
  member(w, "rawTriggerRight", f.raw_trigger_right);
  member(w, "buttons", f.buttons);
  w.end_object();
}

void write_json(json::Writer& w, const JoystickFrame& f) {
  w.begin_object();
  member(w, "axes", f.axes);
  // The buttons array is written element by element, taking each by value, because
  // std::vector<bool> packs its bits and yields proxy objects rather than bool references.
  w.key("buttons");
  w.begin_array();
  for (const bool pressed : f.buttons) w.boolean(pressed);
  w.end_array();
  member(w, "hats", f.hats);
  w.end_object();
}

void write_json(json::Writer& w, const TouchPoint& t) {
  w.begin_object();
  member(w, "finger", t.finger);
  member(w, "x", t.x);
  member(w, "y", t.y);
  member(w, "pressure", t.pressure);
  w.end_object();
}

// seq and timestampNs are doubles, so they reach the front end as plain numbers. gamepad, gyro and
// accel are optionals that the registration declares nullable.
void write_json(json::Writer& w, const InputFrame& f) {
  w.begin_object();
  member(w, "id", f.id);
  member(w, "seq", f.seq);
  member(w, "timestampNs", f.timestamp_ns);
  member(w, "gamepad", f.gamepad);
  member(w, "joystick", f.joystick);
  member(w, "touches", f.touches);
  member(w, "gyro", f.gyro);
  member(w, "accel", f.accel);
  w.end_object();
}

// value is one double shared by every event kind, and kind is written as its wire-name string,
// such as "touchpad".
void write_json(json::Writer& w, const GamepadLogEvent& e) {
  w.begin_object();
  member(w, "id", e.id);
  member(w, "timestampNs", e.timestamp_ns);
  member(w, "kind", e.kind);
  member(w, "control", e.control);
  member(w, "value", e.value);
  w.end_object();
}

namespace {

// Holds one overload per GamepadStream alternative, and std::visit fails to compile if an
// alternative is added without one. Each overload writes only members into the object write_json
// has already opened: the "type" tag first, then the payload under a key of the same name.
struct StreamPayloadWriter {
  json::Writer& w;
  void operator()(const GamepadStream::Devices& m) const {
    member(w, "type", std::string_view("devices"));
    member(w, "devices", m.devices);
  }
  // A Frame message comes out as {"type":"frame","frame":{...}}, the internally tagged shape that
  // register_gamepad_stream describes.
  void operator()(const GamepadStream::Frame& m) const {
    member(w, "type", std::string_view("frame"));
    member(w, "frame", m.frame);
  }
  void operator()(const GamepadStream::Events& m) const {
    member(w, "type", std::string_view("events"));
    member(w, "events", m.events);
  }
};

}  // namespace

// Opening and closing the object around the visit keeps the tag and the payload in a single object
// rather than nesting them.
void write_json(json::Writer& w, const GamepadStream& m) {
  w.begin_object();
  std::visit(StreamPayloadWriter{w}, m.payload);
  w.end_object();
}

// --- readers ---------------------------------------------------------------------------

using json::assign_field;
using json::FieldSpec;
using json::Missing;

// Both keys are Required and read as 32-bit floats. Unlike the other record readers, this one
// passes neither a starting value nor RecordForms::ObjectOnly to read_record.
json::ReadResult<StickSample> read_stick_sample(const json::Value& v) {
  static constexpr std::array<FieldSpec<StickSample>, 2> fields = {{
      {"x", Missing::Required, &assign_field<StickSample, &StickSample::x, json::read_f32>},
      {"y", Missing::Required, &assign_field<StickSample, &StickSample::y, json::read_f32>},
  }};
  return json::read_record(v, "StickSample", fields);
}

// Every enum reader passes EnumForms::StringOnly with the same wire-name table its writer uses, so
// the accepted text is what write_json emits, e.g. "joyConPair" for PadType::JoyConPair.
json::ReadResult<PadType> read_pad_type(const json::Value& v) {
  return json::read_enum<PadType>(v, pad_type_wire_names, "PadType", json::EnumForms::StringOnly);
}
json::ReadResult<PadFamily> read_pad_family(const json::Value& v) {
  return json::read_enum<PadFamily>(v, pad_family_wire_names, "PadFamily", json::EnumForms::StringOnly);
}
json::ReadResult<ConnectionKind> read_connection_kind(const json::Value& v) {
  return json::read_enum<ConnectionKind>(v, connection_kind_wire_names, "ConnectionKind",
                                         json::EnumForms::StringOnly);
}
json::ReadResult<BatteryState> read_battery_state(const json::Value& v) {
  return json::read_enum<BatteryState>(v, battery_state_wire_names, "BatteryState", json::EnumForms::StringOnly);
}
json::ReadResult<BatterySource> read_battery_source(const json::Value& v) {
  return json::read_enum<BatterySource>(v, battery_source_wire_names, "BatterySource", json::EnumForms::StringOnly);
}
json::ReadResult<EventKind> read_event_kind(const json::Value& v) {
  return json::read_enum<EventKind>(v, event_kind_wire_names, "EventKind", json::EnumForms::StringOnly);
}

// All three keys are Missing::Default, so an absent key keeps the value from the Battery{}
// starting record (state Unknown, percent empty, source None). percent accepts either null or an
// unsigned 8-bit number.
json::ReadResult<Battery> read_battery(const json::Value& v) {
  static constexpr std::array<FieldSpec<Battery>, 3> fields = {{
      {"state", Missing::Default, &assign_field<Battery, &Battery::state, read_battery_state>},
      {"percent", Missing::Default, &assign_field<Battery, &Battery::percent, json::read_nullable<json::read_u8>>},
      {"source", Missing::Default, &assign_field<Battery, &Battery::source, read_battery_source>},
  }};
  return json::read_record(v, "Battery", fields, Battery{}, json::RecordForms::ObjectOnly);
}

// Every flag may be omitted and then keeps the false default from Capabilities{}, so {"gyro":true}
// yields a record with only gyro set.
json::ReadResult<Capabilities> read_capabilities(const json::Value& v) {
  static constexpr std::array<FieldSpec<Capabilities>, 7> fields = {{
      {"rumble", Missing::Default, &assign_field<Capabilities, &Capabilities::rumble, json::read_bool>},
      {"triggerRumble", Missing::Default, &assign_field<Capabilities, &Capabilities::trigger_rumble, json::read_bool>},
      {"led", Missing::Default, &assign_field<Capabilities, &Capabilities::led, json::read_bool>},
      {"playerLeds", Missing::Default, &assign_field<Capabilities, &Capabilities::player_leds, json::read_bool>},
      {"gyro", Missing::Default, &assign_field<Capabilities, &Capabilities::gyro, json::read_bool>},
      {"accelerometer", Missing::Default, &assign_field<Capabilities, &Capabilities::accelerometer, json::read_bool>},
      {"touchpad", Missing::Default, &assign_field<Capabilities, &Capabilities::touchpad, json::read_bool>},
  }};
  return json::read_record(v, "Capabilities", fields, Capabilities{}, json::RecordForms::ObjectOnly);
}

// All three keys are Required, so each descriptor must give its index as a u8 (0..255), its id and
// its label.
json::ReadResult<ControlDescriptor> read_control_descriptor(const json::Value& v) {
  static constexpr std::array<FieldSpec<ControlDescriptor>, 3> fields = {{
      {"index", Missing::Required, &assign_field<ControlDescriptor, &ControlDescriptor::index, json::read_u8>},
      {"id", Missing::Required, &assign_field<ControlDescriptor, &ControlDescriptor::id, json::read_string>},
      {"label", Missing::Required, &assign_field<ControlDescriptor, &ControlDescriptor::label, json::read_string>},
  }};
  return json::read_record(v, "ControlDescriptor", fields, ControlDescriptor{}, json::RecordForms::ObjectOnly);
}

namespace {

using C = ControllerInfo;
// Used for the six optional text fields of ControllerInfo, where JSON null gives an empty optional
// and a string gives its value.
constexpr auto read_optional_text = json::read_nullable<json::read_string>;

}  // namespace

// Only id is Required. Every other key may be left out and keeps its ControllerInfo{} default,
// e.g. family Generic and pad_type Unknown. The buttons and axes lists may be omitted, but each
// element they do contain must satisfy read_control_descriptor's required fields.
json::ReadResult<ControllerInfo> read_controller_info(const json::Value& v) {
  // The array size of 24 must equal the number of entries below. Each key is spelled exactly as
  // write_json(ControllerInfo) writes it.
  static constexpr std::array<FieldSpec<C>, 24> fields = {{
      {"id", Missing::Required, &assign_field<C, &C::id, json::read_u32>},
      {"playerIndex", Missing::Default, &assign_field<C, &C::player_index, json::read_nullable<json::read_u16>>},
      {"name", Missing::Default, &assign_field<C, &C::name, json::read_string>},
      {"isGamepad", Missing::Default, &assign_field<C, &C::is_gamepad, json::read_bool>},
      {"padType", Missing::Default, &assign_field<C, &C::pad_type, read_pad_type>},
      {"padTypeLabel", Missing::Default, &assign_field<C, &C::pad_type_label, json::read_string>},
      {"family", Missing::Default, &assign_field<C, &C::family, read_pad_family>},
      {"vendorId", Missing::Default, &assign_field<C, &C::vendor_id, read_optional_text>},
      {"productId", Missing::Default, &assign_field<C, &C::product_id, read_optional_text>},
      {"productVersion", Missing::Default, &assign_field<C, &C::product_version, read_optional_text>},
      {"serial", Missing::Default, &assign_field<C, &C::serial, read_optional_text>},
      {"guid", Missing::Default, &assign_field<C, &C::guid, json::read_string>},
      {"firmware", Missing::Default, &assign_field<C, &C::firmware, read_optional_text>},
      {"connection", Missing::Default, &assign_field<C, &C::connection, read_connection_kind>},
      {"battery", Missing::Default, &assign_field<C, &C::battery, read_battery>},
      {"capabilities", Missing::Default, &assign_field<C, &C::capabilities, read_capabilities>},
      {"mapping", Missing::Default, &assign_field<C, &C::mapping, read_optional_text>},
      {"buttons", Missing::Default, &assign_field<C, &C::buttons, json::read_list<read_control_descriptor>>},
      {"axes", Missing::Default, &assign_field<C, &C::axes, json::read_list<read_control_descriptor>>},
      {"numAxes", Missing::Default, &assign_field<C, &C::num_axes, json::read_u32>},
      {"numButtons", Missing::Default, &assign_field<C, &C::num_buttons, json::read_u32>},
      {"numHats", Missing::Default, &assign_field<C, &C::num_hats, json::read_u32>},
      {"touchpadCount", Missing::Default, &assign_field<C, &C::touchpad_count, json::read_u8>},
      {"touchpadFingers", Missing::Default, &assign_field<C, &C::touchpad_fingers, json::read_u8>},
  }};
  return json::read_record(v, "ControllerInfo", fields, ControllerInfo{}, json::RecordForms::ObjectOnly);
}

}  // namespace morlinex::gamepad
