/*
 * Describes each gamepad model type for the bindings generator, so the front end gets definitions
 * whose shape matches the JSON that model.cpp writes. Each register_* function asks the
 * TypeCollection to define a named type under the gamepad_model module path, passing a lambda that
 * builds the description. Lambdas for records with nested types call the nested register_* with
 * the collection they receive, so registering GamepadStream pulls in ControllerInfo, InputFrame,
 * GamepadLogEvent and the types beneath them. Field names are written in snake_case and renamed by
 * the camel-case attribute, and the doc strings repeat the comments in model.h.
 */
#include "gamepad/model/type_registration.h"

namespace morlinex::gamepad {

using namespace bindings;

namespace {
// This is the module path under which every type in this file is defined.
constexpr std::string_view gamepad_model = "morlinex_lib::gamepad::model";

// Renames fields and variants to camelCase, e.g. trigger_rumble to triggerRumble and XboxOne to
// xboxOne, which are the spellings of the keys and wire-name tables model.cpp writes.
Attributes camel_case() { return rename_all(RenameRule::CamelCase); }

// Builds undocumented unit variants in the order given. Each call below lists them in the same
// order as the enumerators and wire-name tables in model.h.
std::vector<Variant> unit_variants(std::initializer_list<const char*> names) {
  std::vector<Variant> out;
  for (const char* name : names) out.push_back(unit_variant(name));
  return out;
}
}  // namespace

// Uses no_attributes, since the single-letter field names are already the keys write_json writes.
DataType register_vec3(TypeCollection& types) {
  return types.define(gamepad_model, "Vec3", [](TypeCollection&) {
    return record(doc({"A three-component sensor reading (already converted to display units)."}), no_attributes(),
                  {field("x", f32()), field("y", f32()), field("z", f32())});
  });
}

// register_gamepad_stream never reaches this type, so it is registered only when this function is
// called directly.
DataType register_stick_sample(TypeCollection& types) {
  return types.define(gamepad_model, "StickSample", [](TypeCollection&) {
    return record(doc({"A single normalised stick sample (-1..1 per axis). Used as the input to the",
                       "drift and circularity analyses (SOT §5.3)."}),
                  no_attributes(), {field("x", f32()), field("y", f32())});
  });
}

// The variant list must stay in step with PadType and pad_type_wire_names. Under camelCase,
// "Xbox360" becomes "xbox360", the wire name model.cpp writes.
DataType register_pad_type(TypeCollection& types) {
  return types.define(gamepad_model, "PadType", [](TypeCollection&) {
    return enumeration(doc({"SDL gamepad type (SOT §5.1). Mirrors `SDL_GamepadType` but is serialisable",
                            "and keeps its own stable representation in the bindings."}),
                       camel_case(),
                       unit_variants({"Unknown", "Standard", "Xbox360", "XboxOne", "Ps3", "Ps4", "Ps5", "SwitchPro",
                                      "JoyConLeft", "JoyConRight", "JoyConPair"}));
  });
}

DataType register_pad_family(TypeCollection& types) {
  return types.define(gamepad_model, "PadFamily", [](TypeCollection&) {
    return enumeration(doc({"The visual family used to pick an original controller illustration",
                            "(SOT §5.2). Deliberately coarse: four neutral families, no vendor art."}),
                       camel_case(), unit_variants({"Xbox", "PlayStation", "Nintendo", "Generic"}));
  });
}

DataType register_connection_kind(TypeCollection& types) {
  return types.define(gamepad_model, "ConnectionKind", [](TypeCollection&) {
    return enumeration(doc({"How the controller is physically connected (SOT §5.1)."}), camel_case(),
                       unit_variants({"Unknown", "Wired", "Wireless"}));
  });
}

// Each variant is built with its own unit_variant call rather than unit_variants because each
// state carries a doc line.
DataType register_battery_state(TypeCollection& types) {
  return types.define(gamepad_model, "BatteryState", [](TypeCollection&) {
    return enumeration(doc({"Battery charge state (SOT §5.1)."}), camel_case(),
                       {
                           unit_variant("Unknown", doc({"No battery information is available for this device."})),
                           unit_variant("OnBattery", doc({"Running on battery (discharging)."})),
                           unit_variant("NoBattery", doc({"The device has no battery (mains/USB powered)."})),
                           unit_variant("Charging", doc({"Charging from an external source."})),
                           unit_variant("Charged", doc({"Fully charged while connected to power."})),
                       });
  });
}

// Under the rename rule, "Sdl" and "XInput" become "sdl" and "xInput", the spellings in
// battery_source_wire_names.
DataType register_battery_source(TypeCollection& types) {
  return types.define(gamepad_model, "BatterySource", [](TypeCollection&) {
    return enumeration(doc({"Where the battery reading came from — used so the UI can caveat the XInput",
                            "fallback, which reports coarse levels rather than a percentage (SOT §5.1)."}),
                       camel_case(), unit_variants({"None", "Sdl", "XInput"}));
  });
}

// The nested enums are registered through the lambda's own collection parameter, which shadows the
// outer one. An empty doc list is passed for the record, so only the percent field carries
// documentation.
DataType register_battery(TypeCollection& types) {
  return types.define(gamepad_model, "Battery", [](TypeCollection& types) {
    return record({}, camel_case(),
                  {
                      field("state", register_battery_state(types)),
                      field("percent", nullable(u8()),
                            doc({"Charge percentage where known (SDL only). `None` under the XInput",
                                 "fallback, which exposes four coarse levels instead."})),
                      field("source", register_battery_source(types)),
                  });
  });
}

// The snake_case names here reach the wire as camelCase, the same keys write_json(Capabilities)
// and read_capabilities use.
DataType register_capabilities(TypeCollection& types) {
  return types.define(gamepad_model, "Capabilities", [](TypeCollection&) {
    return record(doc({"Feature capabilities surfaced as badges and used to enable/disable the",
                       "Rumble/LED/Motion controls (SOT §5.1/§5.4)."}),
                  camel_case(),
                  {field("rumble", boolean()), field("trigger_rumble", boolean()), field("led", boolean()),
                   field("player_leds", boolean()), field("gyro", boolean()), field("accelerometer", boolean()),
                   field("touchpad", boolean())});
  });
}

// index is declared u8, the width read_control_descriptor accepts through read_u8.
DataType register_control_descriptor(TypeCollection& types) {
  return types.define(gamepad_model, "ControlDescriptor", [](TypeCollection&) {
    return record(doc({"A mapped control present on the gamepad. `index` is SDL's enumeration value",
                       "(stable across a session); the UI maps the bitmask in [`GamepadFrame`] back",
                       "to these descriptors. Labels are neutral (SOT §5.2)."}),
                  camel_case(), {field("index", u8()), field("id", string()), field("label", string())});
  });
}

// Optional members appear as nullable(...) and vectors as list_of(...). Nested records and enums
// come from their own register_* calls on the collection passed to the lambda.
DataType register_controller_info(TypeCollection& types) {
  return types.define(gamepad_model, "ControllerInfo", [](TypeCollection& types) {
    return record(
        doc({"Full identity + capability description of one connected controller",
             "(SOT §5.1). Low-rate: sent on connect/hot-plug, not per frame."}),
        camel_case(),
        {
            field("id", u32(), doc({"SDL joystick instance id — stable for the life of the connection."})),
            field("player_index", nullable(u16())),
            field("name", string()),
            field("is_gamepad", boolean(),
                  doc({"True when SDL has a gamepad mapping (so the Visual view is meaningful);",
                       "false for raw joysticks that only the Raw/Universal view can show."})),
            field("pad_type", register_pad_type(types)),
            field("pad_type_label", string()),
            field("family", register_pad_family(types)),
            field("vendor_id", nullable(string()), doc({"USB vendor id, formatted as hex (e.g. \"0x045E\")."})),
            field("product_id", nullable(string())),
            field("product_version", nullable(string())),
            field("serial", nullable(string())),
            field("guid", string()),
            field("firmware", nullable(string()), doc({"Firmware version, formatted as hex where SDL exposes it."})),
            field("connection", register_connection_kind(types)),
            field("battery", register_battery(types)),
            field("capabilities", register_capabilities(types)),
            field("mapping", nullable(string()),
                  doc({"The SDL mapping string, where one exists (used by the Raw view's wizard)."})),
            field("buttons", list_of(register_control_descriptor(types))),
            field("axes", list_of(register_control_descriptor(types))),
            field("num_axes", u32(), doc({"Joystick-level counts for the Raw/Universal view."})),
            field("num_buttons", u32()),
            field("num_hats", u32()),
            field("touchpad_count", u8()),
            field("touchpad_fingers", u8()),
        });
  });
}

// Normalised axes are f32 and raw readings i16, the same widths as GamepadFrame's float and int16
// members.
DataType register_gamepad_frame(TypeCollection& types) {
  return types.define(gamepad_model, "GamepadFrame", [](TypeCollection&) {
    return record(doc({"Mapped-gamepad state for one frame. Axes are normalised; raw int16 values",
                       "are kept for the Raw/Sticks/Triggers readouts (SOT §5.2)."}),
                  camel_case(),
                  {
                      field("left_x", f32()),
                      field("left_y", f32()),
                      field("right_x", f32()),
                      field("right_y", f32()),
                      field("trigger_left", f32()),
                      field("trigger_right", f32()),
                      field("raw_left_x", i16()),
                      field("raw_left_y", i16()),
                      field("raw_right_x", i16()),
                      field("raw_right_y", i16()),
                      field("raw_trigger_left", i16()),
                      field("raw_trigger_right", i16()),
                      field("buttons", u32(),
                            doc({"Bitmask of pressed buttons, keyed by SDL button index (see",
                                 "[`ControllerInfo::buttons`])."})),
                  });
  });
}

// buttons is declared as a list of booleans, the array that write_json(JoystickFrame) writes
// element by element.
DataType register_joystick_frame(TypeCollection& types) {
  return types.define(gamepad_model, "JoystickFrame", [](TypeCollection&) {
    return record(doc({"Raw joystick-level state for the Raw/Universal view (SOT §5.2)."}), camel_case(),
                  {field("axes", list_of(i16())), field("buttons", list_of(boolean())), field("hats", list_of(u8()))});
  });
}

// finger is i32, matching TouchPoint's int32 member.
DataType register_touch_point(TypeCollection& types) {
  return types.define(gamepad_model, "TouchPoint", [](TypeCollection&) {
    return record(doc({"One touchpad contact point (SOT §5.2, Motion & Touch)."}), camel_case(),
                  {field("finger", i32()), field("x", f32()), field("y", f32()), field("pressure", f32())});
  });
}

// seq and timestamp_ns are declared f64 to match the double members. gamepad, gyro and accel are
// nullable because the struct holds them in std::optional.
DataType register_input_frame(TypeCollection& types) {
  return types.define(gamepad_model, "InputFrame", [](TypeCollection& types) {
    return record(
        doc({"A coalesced snapshot of one controller's complete state. Pushed to the UI at",
             "up to 250 Hz per device (SOT §3); the raw event timestamps stay in the",
             "backend for the polling analysis."}),
        camel_case(),
        {
            field("id", u32()),
            field("seq", f64(),
                  doc({"Per-device sequence counter (held as `f64` so it serialises to a plain", "TypeScript `number`)."})),
            field("timestamp_ns", f64(),
                  doc({"Nanosecond timestamp of the most recent event folded into this frame",
                       "(`SDL_GetTicksNS`-based, SOT §5.3). Nanoseconds are exact in `f64` for",
                       "far longer than any session."})),
            field("gamepad", nullable(register_gamepad_frame(types))),
            field("joystick", register_joystick_frame(types)),
            field("touches", list_of(register_touch_point(types))),
            field("gyro", nullable(register_vec3(types)), doc({"Gyroscope in °/s where a sensor is enabled."})),
            field("accel", nullable(register_vec3(types)), doc({"Accelerometer in g where a sensor is enabled."})),
        });
  });
}

DataType register_event_kind(TypeCollection& types) {
  return types.define(gamepad_model, "EventKind", [](TypeCollection&) {
    return enumeration(doc({"Category of a raw input event for the event log filters (SOT §5.2)."}), camel_case(),
                       unit_variants({"Axis", "Button", "Hat", "Sensor", "Touchpad", "Connection"}));
  });
}

// timestamp_ns and value are f64 to match the double members, and kind refers to the EventKind
// registration.
DataType register_gamepad_log_event(TypeCollection& types) {
  return types.define(gamepad_model, "GamepadLogEvent", [](TypeCollection& types) {
    return record(doc({"One entry for the virtualised event log (SOT §5.2). Batched to the UI."}), camel_case(),
                  {
                      field("id", u32()),
                      field("timestamp_ns", f64(), doc({"Nanosecond event timestamp (see [`InputFrame::timestamp_ns`])."})),
                      field("kind", register_event_kind(types)),
                      field("control", string()),
                      field("value", f64()),
                  });
  });
}

// Declared as an enumeration of struct variants tagged "type", so each message is one object
// holding "type" plus the variant's single field. Under the camelCase rule the tags become
// "devices", "frame" and "events", the strings StreamPayloadWriter in model.cpp writes. The
// variants are listed in the same order as the alternatives of GamepadStream::payload.
DataType register_gamepad_stream(TypeCollection& types) {
  return types.define(gamepad_model, "GamepadStream", [](TypeCollection& types) {
    Attributes attributes = camel_case();
    // The tag is set on a copy of the camelCase attributes, which keeps the renaming and adds the
    // discriminator key.
    attributes.tag = "type";
    return enumeration(
        doc({"Messages pushed down the `Channel<GamepadStream>` (SOT §3). Internally",
             "tagged so the TypeScript side is a clean discriminated union."}),
        attributes,
        {
            struct_variant("Devices", {field("devices", list_of(register_controller_info(types)))},
                           doc({"The full device list changed (initial send or hot-plug)."})),
            struct_variant("Frame", {field("frame", register_input_frame(types))},
                           doc({"A coalesced per-device state frame."})),
            struct_variant("Events", {field("events", list_of(register_gamepad_log_event(types)))},
                           doc({"A batch of raw events for the log."})),
        });
  });
}

// Wraps the stream type as a channel payload. Through the nested calls, registering it reaches
// every type in this file except StickSample.
DataType gamepad_stream_channel_type(TypeCollection& types) { return channel_of(register_gamepad_stream(types)); }

}  // namespace morlinex::gamepad
