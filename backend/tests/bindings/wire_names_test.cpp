/*
 * Checks that declared names are turned into their wire spellings under each RenameRule. Field
 * names go through field_wire_name and enumeration variants through variant_wire_name. Each table
 * row pairs a declared name and a rule with the exact text expected on the wire.
 */
#include <gtest/gtest.h>

#include "bindings/wire_names.h"

namespace morlinex::bindings {
namespace {

// One table row. The string_views point at string literals, so each row stays valid for the whole
// loop.
struct NameCase {
  std::string_view declared;
  RenameRule rule;
  std::string_view wire;
};

TEST(WireNames, FieldsFollowTheirContainersRule) {
  // The CamelCase rows show that digits stay inside their segment ("low1_percent_fps" gives
  // "low1PercentFps") and that a one-letter segment is still capitalised ("noise_x_pct" gives
  // "noiseXPct"). None keeps the declared name unchanged.
  const NameCase cases[] = {
      {"stick_trail", RenameRule::CamelCase, "stickTrail"},
      {"gpu_temp_limit_c", RenameRule::CamelCase, "gpuTempLimitC"},
      {"low1_percent_fps", RenameRule::CamelCase, "low1PercentFps"},
      {"low01_percent_fps", RenameRule::CamelCase, "low01PercentFps"},
      {"p99_frame_time_ms", RenameRule::CamelCase, "p99FrameTimeMs"},
      {"noise_x_pct", RenameRule::CamelCase, "noiseXPct"},
      {"a_weighted_dbfs", RenameRule::CamelCase, "aWeightedDbfs"},
      {"seq", RenameRule::CamelCase, "seq"},
      {"x", RenameRule::None, "x"},
      {"stick_trail", RenameRule::None, "stick_trail"},
      {"stick_trail", RenameRule::ScreamingSnakeCase, "STICK_TRAIL"},
  };
  for (const NameCase& c : cases) {
    // The declared name is streamed into the failure message, so a failing row names itself.
    EXPECT_EQ(field_wire_name(c.declared, c.rule), c.wire) << c.declared;
  }
}

TEST(WireNames, VariantsFollowTheirEnumerationsRule) {
  // CamelCase lowers only the first letter ("XInput" gives "xInput"). ScreamingSnakeCase breaks at
  // each later capital ("NotFound" gives "NOT_FOUND") and upper-cases the rest ("Io" gives "IO").
  const NameCase cases[] = {
      {"FillRate", RenameRule::CamelCase, "fillRate"},
      {"XInput", RenameRule::CamelCase, "xInput"},
      {"PlayStation", RenameRule::CamelCase, "playStation"},
      {"Xbox360", RenameRule::CamelCase, "xbox360"},
      {"JoyConLeft", RenameRule::CamelCase, "joyConLeft"},
      {"Dark", RenameRule::LowerCase, "dark"},
      {"Io", RenameRule::ScreamingSnakeCase, "IO"},
      {"NotFound", RenameRule::ScreamingSnakeCase, "NOT_FOUND"},
      {"PermissionDenied", RenameRule::ScreamingSnakeCase, "PERMISSION_DENIED"},
      {"MonoAsStereo", RenameRule::None, "MonoAsStereo"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(variant_wire_name(c.declared, c.rule), c.wire) << c.declared;
  }
}

}  // namespace
}  // namespace morlinex::bindings
