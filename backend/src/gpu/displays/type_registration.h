#pragma once
// How DisplayInfo looks to the bindings.

#include "bindings/registry.h"

namespace morlinex::gpu {

bindings::DataType register_display_info(bindings::TypeCollection& types);

}  // namespace morlinex::gpu
