#pragma once
// How the stick, trigger and button analyses look to the bindings.

#include "bindings/registry.h"

namespace morlinex::gamepad {

bindings::DataType register_button_hold(bindings::TypeCollection& types);
bindings::DataType register_drift_rating(bindings::TypeCollection& types);
bindings::DataType register_stick_drift(bindings::TypeCollection& types);
bindings::DataType register_circularity(bindings::TypeCollection& types);
bindings::DataType register_trigger_range(bindings::TypeCollection& types);

}  // namespace morlinex::gamepad
