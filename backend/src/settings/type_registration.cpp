/*
 * Describes Theme and Settings to the bindings type collection under settings_module. Names are
 * renamed to match the JSON that settings.cpp writes: stick_trail becomes stickTrail and Dark
 * becomes "dark". Setting missing_fields_default mirrors Missing::Default in read_settings, where
 * an absent member takes its default.
 */
#include "settings/type_registration.h"

namespace morlinex {

using namespace bindings;

namespace {
constexpr std::string_view settings_module = "morlinex_lib::settings";
}

DataType register_theme(TypeCollection& types) {
  return types.define(settings_module, "Theme", [](TypeCollection&) {
    return enumeration(doc({"Colour theme. Dark is the default (SOT §9/§10)."}), rename_all(RenameRule::LowerCase),
                       {unit_variant("Dark"), unit_variant("Light")});
  });
}

DataType register_settings(TypeCollection& types) {
  // The theme field's type is obtained by calling register_theme with the same collection, so both
  // types come from one TypeCollection.
  return types.define(settings_module, "Settings", [](TypeCollection& types) {
    Attributes attributes = rename_all(RenameRule::CamelCase);
    // Without this, the bindings would treat every member as required, while read_settings accepts
    // any member being missing.
    attributes.missing_fields_default = true;
    return record({}, attributes,
                  {
                      field("theme", register_theme(types), doc({"Dark (default) or light."})),
                      field("stick_trail", boolean(), doc({"Show the fading trail on stick plots."})),
                      field("polling_window_secs", u8(), doc({"Polling-rate rolling window, seconds (1 / 2 / 5)."})),
                      field("fft_size", u32(), doc({"FFT size for the microphone spectrum (2048 / 4096 / 8192)."})),
                      field("default_bench_duration_secs", u32(),
                            doc({"Default GPU benchmark duration, seconds (0 == unlimited)."})),
                      field("gpu_temp_limit_c", u8(), doc({"GPU stress safety-stop temperature, °C (70–100)."})),
                      field("start_with_windows", boolean(), doc({"Launch Morlinex when Windows starts."})),
                  });
  });
}

}  // namespace morlinex
