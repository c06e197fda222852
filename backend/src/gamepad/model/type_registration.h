/*
 * Declares one function per gamepad model type that defines the type in the TypeCollection it is
 * passed and returns its bindings::DataType. Definitions of composite types can call these
 * functions for their member types through the collection they are handed, as the polling
 * statistics do with register_connection_kind. Every type that ends up in a record is therefore
 * defined through that same collection.
 */
#pragma once
// How the gamepad data model looks to the bindings.

#include "bindings/registry.h"

namespace morlinex::gamepad {

bindings::DataType register_vec3(bindings::TypeCollection& types);
bindings::DataType register_stick_sample(bindings::TypeCollection& types);
bindings::DataType register_pad_type(bindings::TypeCollection& types);
bindings::DataType register_pad_family(bindings::TypeCollection& types);
bindings::DataType register_connection_kind(bindings::TypeCollection& types);
bindings::DataType register_battery_state(bindings::TypeCollection& types);
bindings::DataType register_battery_source(bindings::TypeCollection& types);
bindings::DataType register_battery(bindings::TypeCollection& types);
bindings::DataType register_capabilities(bindings::TypeCollection& types);
bindings::DataType register_control_descriptor(bindings::TypeCollection& types);
bindings::DataType register_controller_info(bindings::TypeCollection& types);
bindings::DataType register_gamepad_frame(bindings::TypeCollection& types);
bindings::DataType register_joystick_frame(bindings::TypeCollection& types);
bindings::DataType register_touch_point(bindings::TypeCollection& types);
bindings::DataType register_input_frame(bindings::TypeCollection& types);
bindings::DataType register_event_kind(bindings::TypeCollection& types);
bindings::DataType register_gamepad_log_event(bindings::TypeCollection& types);
bindings::DataType register_gamepad_stream(bindings::TypeCollection& types);
/// The `channel` argument of gamepad_init: a channel of GamepadStream.
bindings::DataType gamepad_stream_channel_type(bindings::TypeCollection& types);

}  // namespace morlinex::gamepad
