#pragma once
// The vocabulary the back end, the gamepad service and the front end share about game
// controllers: who is connected and what each can do, the live state frame by frame,
// the raw event log and the envelope of the gamepad stream. Each type sits with its
// JSON writer (and, where something reads it, its reader).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/read.h"
#include "json/write.h"

namespace morlinex::gamepad {

/// A three-component sensor reading (already converted to display units).
struct Vec3 {
  float x = 0;
  float y = 0;
  float z = 0;
  friend bool operator==(const Vec3&, const Vec3&) = default;
};

/// A single normalised stick sample (-1..1 per axis). Used as the input to the
/// drift and circularity analyses (SOT §5.3).
struct StickSample {
  float x = 0;
  float y = 0;
  friend bool operator==(const StickSample&, const StickSample&) = default;
};

/// SDL gamepad type (SOT §5.1). Mirrors SDL's gamepad-type enumeration but is
/// serialisable and keeps its own stable representation in the bindings.
enum class PadType : std::uint8_t {
  Unknown,
  Standard,
  Xbox360,
  XboxOne,
  Ps3,
  Ps4,
  Ps5,
  SwitchPro,
  JoyConLeft,
  JoyConRight,
  JoyConPair,
};
inline constexpr std::array<std::string_view, 11> pad_type_wire_names = {
    "unknown", "standard", "xbox360", "xboxOne", "ps3", "ps4", "ps5", "switchPro", "joyConLeft", "joyConRight",
    "joyConPair"};

/// The visual family used to pick an original controller illustration
/// (SOT §5.2). Deliberately coarse: four neutral families, no vendor art.
enum class PadFamily : std::uint8_t { Xbox, PlayStation, Nintendo, Generic };
inline constexpr std::array<std::string_view, 4> pad_family_wire_names = {"xbox", "playStation", "nintendo",
                                                                          "generic"};

/// How the controller is physically connected (SOT §5.1).
enum class ConnectionKind : std::uint8_t { Unknown, Wired, Wireless };
inline constexpr std::array<std::string_view, 3> connection_kind_wire_names = {"unknown", "wired", "wireless"};

/// Battery charge state (SOT §5.1).
enum class BatteryState : std::uint8_t {
  /// No battery information is available for this device.
  Unknown,
  /// Running on battery (discharging).
  OnBattery,
  /// The device has no battery (mains/USB powered).
  NoBattery,
  /// Charging from an external source.
  Charging,
  /// Fully charged while connected to power.
  Charged,
};
inline constexpr std::array<std::string_view, 5> battery_state_wire_names = {"unknown", "onBattery", "noBattery",
                                                                             "charging", "charged"};

/// Where the battery reading came from — used so the UI can caveat the XInput
/// fallback, which reports coarse levels rather than a percentage (SOT §5.1).
enum class BatterySource : std::uint8_t { None, Sdl, XInput };
inline constexpr std::array<std::string_view, 3> battery_source_wire_names = {"none", "sdl", "xInput"};

struct Battery {
  BatteryState state = BatteryState::Unknown;
  /// Charge percentage where known (SDL only). `None` under the XInput
  /// fallback, which exposes four coarse levels instead.
  std::optional<std::uint8_t> percent;
  BatterySource source = BatterySource::None;
  friend bool operator==(const Battery&, const Battery&) = default;
};

/// Feature capabilities surfaced as badges and used to enable/disable the
/// Rumble/LED/Motion controls (SOT §5.1/§5.4).
struct Capabilities {
  bool rumble = false;
  bool trigger_rumble = false;
  bool led = false;
  bool player_leds = false;
  bool gyro = false;
  bool accelerometer = false;
  bool touchpad = false;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

/// A mapped control present on the gamepad. `index` is SDL's enumeration value
/// (stable across a session); the UI maps the bitmask in [`GamepadFrame`] back
/// to these descriptors. Labels are neutral (SOT §5.2).
struct ControlDescriptor {
  std::uint8_t index = 0;
  std::string id;
  std::string label;
  friend bool operator==(const ControlDescriptor&, const ControlDescriptor&) = default;
};

/// Full identity + capability description of one connected controller
/// (SOT §5.1). Low-rate: sent on connect/hot-plug, not per frame.
struct ControllerInfo {
  /// SDL joystick instance id — stable for the life of the connection.
  std::uint32_t id = 0;
  std::optional<std::uint16_t> player_index;
  std::string name;
  /// True when SDL has a gamepad mapping (so the Visual view is meaningful);
  /// false for raw joysticks that only the Raw/Universal view can show.
  bool is_gamepad = false;
  PadType pad_type = PadType::Unknown;
  std::string pad_type_label;
  PadFamily family = PadFamily::Generic;
  /// USB vendor id, formatted as hex (e.g. "0x045E").
  std::optional<std::string> vendor_id;
  std::optional<std::string> product_id;
  std::optional<std::string> product_version;
  std::optional<std::string> serial;
  std::string guid;
  /// Firmware version, formatted as hex where SDL exposes it.
  std::optional<std::string> firmware;
  ConnectionKind connection = ConnectionKind::Unknown;
  Battery battery;
  Capabilities capabilities;
  /// The SDL mapping string, where one exists (used by the Raw view's wizard).
  std::optional<std::string> mapping;
  std::vector<ControlDescriptor> buttons;
  std::vector<ControlDescriptor> axes;
  /// Joystick-level counts for the Raw/Universal view.
  std::uint32_t num_axes = 0;
  std::uint32_t num_buttons = 0;
  std::uint32_t num_hats = 0;
  std::uint8_t touchpad_count = 0;
  std::uint8_t touchpad_fingers = 0;
  friend bool operator==(const ControllerInfo&, const ControllerInfo&) = default;
};

/// Mapped-gamepad state for one frame. Axes are normalised; raw int16 values
/// are kept for the Raw/Sticks/Triggers readouts (SOT §5.2).
struct GamepadFrame {
  float left_x = 0;
  float left_y = 0;
  float right_x = 0;
  float right_y = 0;
  float trigger_left = 0;
  float trigger_right = 0;
  std::int16_t raw_left_x = 0;
  std::int16_t raw_left_y = 0;
  std::int16_t raw_right_x = 0;
  std::int16_t raw_right_y = 0;
  std::int16_t raw_trigger_left = 0;
  std::int16_t raw_trigger_right = 0;
  /// Bitmask of pressed buttons, keyed by SDL button index (see
  /// [`ControllerInfo::buttons`]).
  std::uint32_t buttons = 0;
  friend bool operator==(const GamepadFrame&, const GamepadFrame&) = default;
};

/// Raw joystick-level state for the Raw/Universal view (SOT §5.2).
struct JoystickFrame {
  std::vector<std::int16_t> axes;
  std::vector<bool> buttons;
  std::vector<std::uint8_t> hats;
  friend bool operator==(const JoystickFrame&, const JoystickFrame&) = default;
};

/// One touchpad contact point (SOT §5.2, Motion & Touch).
struct TouchPoint {
  std::int32_t finger = 0;
  float x = 0;
  float y = 0;
  float pressure = 0;
  friend bool operator==(const TouchPoint&, const TouchPoint&) = default;
};

/// A coalesced snapshot of one controller's complete state. Pushed to the UI at
/// up to 250 Hz per device (SOT §3); the raw event timestamps stay in the back
/// end for the polling analysis.
struct InputFrame {
  std::uint32_t id = 0;
  /// Per-device sequence counter (held as `f64` so it serialises to a plain
  /// TypeScript `number`).
  double seq = 0;
  /// Nanosecond timestamp of the most recent event folded into this frame
  /// (`SDL_GetTicksNS`-based, SOT §5.3). Nanoseconds are exact in `f64` for
  /// far longer than any session.
  double timestamp_ns = 0;
  std::optional<GamepadFrame> gamepad;
  JoystickFrame joystick;
  std::vector<TouchPoint> touches;
  /// Gyroscope in °/s where a sensor is enabled.
  std::optional<Vec3> gyro;
  /// Accelerometer in g where a sensor is enabled.
  std::optional<Vec3> accel;
  friend bool operator==(const InputFrame&, const InputFrame&) = default;
};

/// Category of a raw input event for the event log filters (SOT §5.2).
enum class EventKind : std::uint8_t { Axis, Button, Hat, Sensor, Touchpad, Connection };
inline constexpr std::array<std::string_view, 6> event_kind_wire_names = {"axis",   "button",   "hat",
                                                                          "sensor", "touchpad", "connection"};

/// One entry for the virtualised event log (SOT §5.2). Batched to the UI.
struct GamepadLogEvent {
  std::uint32_t id = 0;
  /// Nanosecond event timestamp (see [`InputFrame::timestamp_ns`]).
  double timestamp_ns = 0;
  EventKind kind = EventKind::Axis;
  std::string control;
  double value = 0;
  friend bool operator==(const GamepadLogEvent&, const GamepadLogEvent&) = default;
};

/// Messages pushed down the `Channel<GamepadStream>` (SOT §3). Internally
/// tagged so the TypeScript side is a clean discriminated union.
struct GamepadStream {
  /// The full device list changed (initial send or hot-plug).
  struct Devices {
    std::vector<ControllerInfo> devices;
  };
  /// A coalesced per-device state frame.
  struct Frame {
    InputFrame frame;
  };
  /// A batch of raw events for the log.
  struct Events {
    std::vector<GamepadLogEvent> events;
  };

  std::variant<Devices, Frame, Events> payload;
};

// --- wire forms ----------------------------------------------------------------------

void write_json(json::Writer& w, const Vec3& v);
void write_json(json::Writer& w, const StickSample& s);
void write_json(json::Writer& w, PadType v);
void write_json(json::Writer& w, PadFamily v);
void write_json(json::Writer& w, ConnectionKind v);
void write_json(json::Writer& w, BatteryState v);
void write_json(json::Writer& w, BatterySource v);
void write_json(json::Writer& w, const Battery& b);
void write_json(json::Writer& w, const Capabilities& c);
void write_json(json::Writer& w, const ControlDescriptor& d);
void write_json(json::Writer& w, const ControllerInfo& c);
void write_json(json::Writer& w, const GamepadFrame& f);
void write_json(json::Writer& w, const JoystickFrame& f);
void write_json(json::Writer& w, const TouchPoint& t);
void write_json(json::Writer& w, const InputFrame& f);
void write_json(json::Writer& w, EventKind v);
void write_json(json::Writer& w, const GamepadLogEvent& e);
void write_json(json::Writer& w, const GamepadStream& m);

/// An object with "x" and "y" (both required, neither twice, other keys ignored) or an
/// array of exactly two numbers, x first.
json::ReadResult<StickSample> read_stick_sample(const json::Value& v);

json::ReadResult<PadType> read_pad_type(const json::Value& v);
json::ReadResult<PadFamily> read_pad_family(const json::Value& v);
json::ReadResult<ConnectionKind> read_connection_kind(const json::Value& v);
json::ReadResult<BatteryState> read_battery_state(const json::Value& v);
json::ReadResult<BatterySource> read_battery_source(const json::Value& v);
json::ReadResult<EventKind> read_event_kind(const json::Value& v);

// Controller descriptions are read from configuration (the stand-in service's machine
// profile), where writing out every member would be a chore: a missing member keeps the
// default of its field, a present one must have its wire form, none may appear twice.
json::ReadResult<Battery> read_battery(const json::Value& v);
json::ReadResult<Capabilities> read_capabilities(const json::Value& v);
json::ReadResult<ControlDescriptor> read_control_descriptor(const json::Value& v);
json::ReadResult<ControllerInfo> read_controller_info(const json::Value& v);

}  // namespace morlinex::gamepad
