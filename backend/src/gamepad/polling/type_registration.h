#pragma once
// How the polling-rate statistics look to the bindings.

#include "bindings/registry.h"

namespace morlinex::gamepad {

bindings::DataType register_hist_bucket(bindings::TypeCollection& types);
bindings::DataType register_polling_stats(bindings::TypeCollection& types);

}  // namespace morlinex::gamepad
