#pragma once
// Wire names of fields and variants under a container's renaming rule.

#include <string>
#include <string_view>

#include "bindings/registry.h"

namespace morlinex::bindings {

/// A declared snake_case field name under the rule ("stick_trail" -> "stickTrail").
std::string field_wire_name(std::string_view declared, RenameRule rule);
/// A declared PascalCase variant name under the rule ("NotFound" -> "NOT_FOUND").
std::string variant_wire_name(std::string_view declared, RenameRule rule);

}  // namespace morlinex::bindings
