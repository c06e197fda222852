/*
 * Describes the gamepad analysis types to the bindings under one module name, matching the structs
 * and JSON forms in analysis.cpp. Every record and enumeration here uses the camel-case rename
 * rule, so snake-case field names such as held_ms pair with keys like heldMs that the reader and
 * writers use. StickDrift's builder registers DriftRating for its rating field. The doc texts
 * repeat the header's comments and are what the bindings carry.
 */
#include "gamepad/analysis/type_registration.h"

namespace morlinex::gamepad {

using namespace bindings;

namespace {
constexpr std::string_view analysis_module = "morlinex_lib::gamepad::analysis";

// One rename rule shared by every type in this module; changing it changes every field name the
// bindings expose.
Attributes camel_case() { return rename_all(RenameRule::CamelCase); }
}  // namespace

DataType register_button_hold(TypeCollection& types) {
  return types.define(analysis_module, "ButtonHold", [](TypeCollection&) {
    // Id and held_ms pair with the "id" and "heldMs" members read_button_hold requires.
    return record(doc({"A held button and how long it has been held (ms). Input to stuck detection."}), camel_case(),
                  {field("id", string()), field("held_ms", f64())});
  });
}

DataType register_drift_rating(TypeCollection& types) {
  return types.define(analysis_module, "DriftRating", [](TypeCollection&) {
    // Variant order follows the DriftRating enum and drift_rating_wire_names.
    return enumeration(doc({"Drift severity rating (SOT §5.3). Thresholds are on the centre-offset",
                            "magnitude as a percentage of full stick range."}),
                       camel_case(),
                       {unit_variant("None"), unit_variant("Minor"), unit_variant("Moderate"), unit_variant("Severe")});
  });
}

DataType register_stick_drift(TypeCollection& types) {
  return types.define(analysis_module, "StickDrift", [](TypeCollection& types) {
    // Field order follows the keys written for StickDrift; the rating field registers DriftRating
    // through the same collection.
    return record(
        doc({"Result of the drift & deadzone test for a single stick (SOT §5.3)."}), camel_case(),
        {
            field("offset_x", f64(), doc({"Mean resting X offset (normalised -1..1)."})),
            field("offset_y", f64(), doc({"Mean resting Y offset (normalised -1..1)."})),
            field("magnitude_pct", f64(), doc({"Offset magnitude as a percentage of full range."})),
            field("noise_x_pct", f64(), doc({"Per-axis noise (standard deviation), as a percentage of full range."})),
            field("noise_y_pct", f64()),
            field("noise_pct", f64(), doc({"Radial noise = sqrt(varX + varY), as a percentage of full range."})),
            field("recommended_deadzone_pct", u32(),
                  doc({"Recommended inner deadzone = ceil(magnitude + 3σ) to the nearest 1%."})),
            field("rating", register_drift_rating(types)),
            field("sample_count", u32()),
        });
  });
}

DataType register_circularity(TypeCollection& types) {
  return types.define(analysis_module, "Circularity", [](TypeCollection&) {
    // Sectors is declared as a list of f64 because the struct holds a vector, filled with one
    // radius per sector.
    return record(
        doc({"Result of the circularity test (SOT §5.3)."}), camel_case(),
        {
            field("avg_error_pct", f64(), doc({"Mean |r − 1| over filled sectors, as a percentage."})),
            field("max_reach_pct", f64(), doc({"Largest sector radius reached, as a percentage (100% = unit circle)."})),
            field("min_reach_pct", f64(), doc({"Smallest radius among filled sectors, as a percentage."})),
            field("outer_deadzone_pct", f64(),
                  doc({"Travel beyond the unit circle on the diagonals = max(0, max_reach − 100)."})),
            field("sectors", list_of(f64()),
                  doc({"Max radius per angular sector (0.0 where no sample fell in the sector)."})),
            field("filled_sectors", u32()),
            field("sample_count", u32()),
        });
  });
}

DataType register_trigger_range(TypeCollection& types) {
  return types.define(analysis_module, "TriggerRange", [](TypeCollection&) {
    // Reaches_full is a boolean; the other three fields match the f64 and u32 members written as
    // maxPct, restNoisePct and sampleCount.
    return record(
        doc({"Result of the Trigger Range test (SOT §5.2/§5.3)."}), camel_case(),
        {
            field("max_pct", f64(), doc({"Maximum travel reached, as a percentage."})),
            field("reaches_full", boolean(), doc({"Whether 100% (full travel) is reachable (max ≥ 99%)."})),
            field("rest_noise_pct", f64(),
                  doc({"Noise at rest (standard deviation of near-zero samples), as a percentage."})),
            field("sample_count", u32()),
        });
  });
}

}  // namespace morlinex::gamepad
