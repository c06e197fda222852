#pragma once
// How the benchmark types look to the bindings.

#include "bindings/registry.h"

namespace morlinex::gpu {

bindings::DataType register_scene(bindings::TypeCollection& types);
bindings::DataType register_bench_results(bindings::TypeCollection& types);

}  // namespace morlinex::gpu
