#pragma once
// How AdapterInfo looks to the bindings.

#include "bindings/registry.h"

namespace morlinex::gpu {

bindings::DataType register_adapter_info(bindings::TypeCollection& types);

}  // namespace morlinex::gpu
