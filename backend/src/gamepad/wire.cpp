#include "gamepad/wire.h"

#include <limits>

namespace morlinex::gamepad::wire {

json::ReadResult<float> read_sample_f32(const json::Value& v) {
  auto value = json::read_f32(v);
  if (value || !v.is_number()) return value;
  // The one way a number fails to read as f32 is lying beyond its range.
  constexpr float infinity = std::numeric_limits<float>::infinity();
  return v.as_number().f > 0 ? infinity : -infinity;
}

}  // namespace morlinex::gamepad::wire
