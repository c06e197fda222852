/*
 * Converts Settings to and from JSON, checks each field against its accepted values, and saves and
 * loads settings.json. Saving validates before the atomic write, so a rejected record never
 * reaches the file. Loading reads, parses and validates in that order. At the first step that
 * fails, it falls back to a default Settings with a warning, except for a missing file, which
 * yields the defaults silently. The reader and writer use the same camelCase names, so a written
 * file reads back as the same record.
 */
#include "settings/settings.h"

#include "data_dir/data_dir.h"

namespace morlinex {

json::ReadResult<Theme> read_theme(const json::Value& v) {
  // The theme is accepted only as one of its wire names. The index into theme_wire_names equals
  // the enum value.
  return json::read_enum<Theme>(v, theme_wire_names, "Theme", json::EnumForms::StringOnly);
}

json::ReadResult<Settings> read_settings(const json::Value& v) {
  using json::assign_field;
  using json::Missing;
  // Reading starts from Settings{}, so an absent member keeps its default. For example,
  // {"fftSize": 8192} gives fft_size 8192 with theme Dark and every other default. Range checks
  // are left to validate_settings.
  static constexpr std::array<json::FieldSpec<Settings>, 7> fields = {{
      {"theme", Missing::Default, &assign_field<Settings, &Settings::theme, read_theme>},
      {"stickTrail", Missing::Default, &assign_field<Settings, &Settings::stick_trail, json::read_bool>},
      {"pollingWindowSecs", Missing::Default, &assign_field<Settings, &Settings::polling_window_secs, json::read_u8>},
      {"fftSize", Missing::Default, &assign_field<Settings, &Settings::fft_size, json::read_u32>},
      {"defaultBenchDurationSecs", Missing::Default,
       &assign_field<Settings, &Settings::default_bench_duration_secs, json::read_u32>},
      {"gpuTempLimitC", Missing::Default, &assign_field<Settings, &Settings::gpu_temp_limit_c, json::read_u8>},
      {"startWithWindows", Missing::Default, &assign_field<Settings, &Settings::start_with_windows, json::read_bool>},
  }};
  return json::read_record(v, "Settings", fields, Settings{}, json::RecordForms::ObjectOnly);
}

// Indexes the names by the enum value: Dark (0) writes "dark" and Light (1) writes "light".
void write_json(json::Writer& w, Theme theme) { w.string(theme_wire_names[static_cast<std::size_t>(theme)]); }

void write_json(json::Writer& w, const Settings& s) {
  w.begin_object();
  w.key("theme");
  write_json(w, s.theme);
  w.key("stickTrail");
  w.boolean(s.stick_trail);
  w.key("pollingWindowSecs");
  // The u8 and u32 fields are widened to u64 for the writer, and the reader's read_u8 and read_u32
  // narrow them back.
  w.u64(s.polling_window_secs);
  w.key("fftSize");
  w.u64(s.fft_size);
  w.key("defaultBenchDurationSecs");
  w.u64(s.default_bench_duration_secs);
  w.key("gpuTempLimitC");
  w.u64(s.gpu_temp_limit_c);
  w.key("startWithWindows");
  w.boolean(s.start_with_windows);
  w.end_object();
}

// For example, {15, 30, 60, 300, 0} becomes "[15, 30, 60, 300, 0]", and an empty span becomes
// "[]".
std::string format_allowed_list(std::span<const std::uint32_t> values) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ", ";
    out += std::to_string(values[k]);
  }
  return out + "]";
}

namespace {

// Scans the set linearly. For example, fftSize 1000 gives "fftSize must be one of [2048, 4096,
// 8192], got 1000".
AppResult<void> check_one_of(std::string_view name, std::span<const std::uint32_t> allowed, std::uint32_t value) {
  for (std::uint32_t a : allowed) {
    if (a == value) return {};
  }
  return std::unexpected(AppError{ErrorCode::InvalidInput, std::string(name) + " must be one of " +
                                                               format_allowed_list(allowed) + ", got " +
                                                               std::to_string(value)});
}

}  // namespace

// The checks run in this order, and TRY returns the first failure, so at most one error is
// reported.
AppResult<void> validate_settings(const Settings& s) {
  TRY(check_one_of("pollingWindowSecs", allowed_polling_window_secs, s.polling_window_secs));
  TRY(check_one_of("fftSize", allowed_fft_sizes, s.fft_size));
  TRY(check_one_of("defaultBenchDurationSecs", allowed_bench_duration_secs, s.default_bench_duration_secs));
  // Both bounds are inclusive: 70 and 100 pass, while 69 gives "gpuTempLimitC must be within
  // 70..=100, got 69".
  if (s.gpu_temp_limit_c < min_gpu_temp_limit_c || s.gpu_temp_limit_c > max_gpu_temp_limit_c) {
    return std::unexpected(AppError{ErrorCode::InvalidInput,
                                    "gpuTempLimitC must be within " + std::to_string(min_gpu_temp_limit_c) + "..=" +
                                        std::to_string(max_gpu_temp_limit_c) + ", got " +
                                        std::to_string(s.gpu_temp_limit_c)});
  }
  return {};
}

AppResult<void> persist_settings(platform::Platform& platform, const Settings& settings) {
  TRY(validate_settings(settings));
  // Validation comes first, so an invalid record fails before the path is looked up or anything is
  // written.
  const auto path = TRY(settings_path(*platform.environment));
  const json::Text text = json::to_json_text(settings, json::Writer::Style::Pretty);
  return write_file_atomic(*platform.files, path, text.json);
}

}  // namespace morlinex

namespace morlinex {

// The file is never rewritten here, so a damaged file stays as it is for the user to inspect until
// the next save replaces it.
StartupSettings load_startup_settings(platform::Platform& platform) {
  auto path = settings_path(*platform.environment);
  if (!path) return {Settings{}, "settings: " + path.error().message + "; using the defaults"};
  auto text = platform.files->read_file(*path);
  if (!text) {
    // A missing file is the normal first run, so it yields the defaults with no warning.
    if (text.error().kind == IoError::Kind::NotFound) return {Settings{}, std::nullopt};
    return {Settings{}, "settings.json could not be read (" + text.error().description + "); using the defaults"};
  }
  auto settings = json::read_document(*text, read_settings);
  if (!settings) {
    return {Settings{}, "settings.json is damaged (" + settings.error().text() + "); using the defaults"};
  }
  if (auto valid = validate_settings(*settings); !valid) {
    return {Settings{}, "settings.json holds an invalid value (" + valid.error().message + "); using the defaults"};
  }
  return {*settings, std::nullopt};
}

}  // namespace morlinex
