#pragma once
// The user's preferences: one small record in memory (AppState) and in settings.json.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/read.h"
#include "json/write.h"
#include "platform/platform.h"

namespace morlinex {

/// Colour theme. Dark is the default.
enum class Theme : std::uint8_t { Dark = 0, Light = 1 };

inline constexpr std::array<std::string_view, 2> theme_wire_names = {"dark", "light"};

struct Settings {
  Theme theme = Theme::Dark;
  bool stick_trail = true;
  std::uint8_t polling_window_secs = 2;
  std::uint32_t fft_size = 4096;
  std::uint32_t default_bench_duration_secs = 30;  // 0 means no limit
  std::uint8_t gpu_temp_limit_c = 90;
  bool start_with_windows = false;

  friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::array<std::uint32_t, 3> allowed_polling_window_secs = {1, 2, 5};
inline constexpr std::array<std::uint32_t, 3> allowed_fft_sizes = {2048, 4096, 8192};
inline constexpr std::array<std::uint32_t, 5> allowed_bench_duration_secs = {15, 30, 60, 300, 0};
inline constexpr std::uint8_t min_gpu_temp_limit_c = 70;
inline constexpr std::uint8_t max_gpu_temp_limit_c = 100;

json::ReadResult<Theme> read_theme(const json::Value& v);
/// Every missing member takes its default; a present one must have its field's form.
json::ReadResult<Settings> read_settings(const json::Value& v);
void write_json(json::Writer& w, Theme theme);
void write_json(json::Writer& w, const Settings& settings);

/// "[2048, 4096, 8192]"
std::string format_allowed_list(std::span<const std::uint32_t> values);

/// The first value outside its accepted set, as "INVALID_INPUT".
AppResult<void> validate_settings(const Settings& settings);

/// Validates the record and replaces settings.json with its pretty form.
AppResult<void> persist_settings(platform::Platform& platform, const Settings& settings);

}  // namespace morlinex

namespace morlinex {

struct StartupSettings {
  Settings settings;
  /// Why the defaults were used although a file exists (damaged or invalid).
  std::optional<std::string> warning;
};

/// The settings of settings.json for the start-up: the defaults when there is no file,
/// and also, with a warning, when it cannot be read or fails validation. The file is
/// left as it is.
StartupSettings load_startup_settings(platform::Platform& platform);

}  // namespace morlinex
