#pragma once
// How Settings and Theme look to the bindings.

#include "bindings/registry.h"

namespace morlinex {

bindings::DataType register_theme(bindings::TypeCollection& types);
bindings::DataType register_settings(bindings::TypeCollection& types);

}  // namespace morlinex
