#pragma once
// How AppInfo looks to the bindings.

#include "bindings/registry.h"

namespace morlinex {

bindings::DataType register_app_info(bindings::TypeCollection& types);

}  // namespace morlinex
