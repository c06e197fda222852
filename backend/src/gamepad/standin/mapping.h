#pragma once
// The controller mapping strings the stand-in service accepts: the usual form of a
// 32-hex-digit guid, a name, then key:value pairs, all separated by commas (a final
// comma is allowed):
//
//   0300a15e091200005a01000000010000,My Pad,a:b0,b:b1,leftx:a0,

#include <string>
#include <string_view>

#include "error/error.h"

namespace morlinex::gamepad::standin {

struct MappingString {
  std::string guid;  // lower-case
  std::string name;
};

/// The guid and name of a well-formed mapping; "INVALID_INPUT" naming the fault otherwise.
AppResult<MappingString> parse_mapping_string(std::string_view mapping);

}  // namespace morlinex::gamepad::standin
