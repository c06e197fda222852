#pragma once
// Small helpers the gamepad types' writers and readers share.

#include <array>
#include <string_view>

#include "json/read.h"
#include "json/write.h"

namespace morlinex::gamepad::wire {

/// Writes `"key": value` with the value type's own writer.
template <class T>
void member(json::Writer& w, std::string_view key, const T& value) {
  using json::write_json;
  w.key(key);
  write_json(w, value);
}

template <class E, std::size_t N>
void enum_string(json::Writer& w, E value, const std::array<std::string_view, N>& wire_names) {
  w.string(wire_names[static_cast<std::size_t>(value)]);
}

}  // namespace morlinex::gamepad::wire
