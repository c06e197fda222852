#pragma once
// What the system commands do to the user's computer: show the log folder, open the one
// allowed Windows Settings page, and delete everything the application stored.

#include <array>
#include <string_view>

#include "error/error.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace morlinex {

struct AppState;

/// The only settings pages open_ms_settings opens, compared byte for byte.
inline constexpr std::array<std::string_view, 1> allowed_ms_settings = {"ms-settings:privacy-microphone"};

/// Creates the log folder if needed and shows it in Explorer (not waited for).
AppResult<void> open_logs_folder(platform::Platform& platform);

/// Opens an allowed settings page through the command interpreter's start command.
AppResult<void> open_ms_settings(platform::Platform& platform, std::string_view uri);

/// Deletes settings.json, history.json and the plain files of the log folder, then writes
/// and keeps the default settings. The start-with-Windows entry is left as it is. The
/// caller holds the history lock and the settings writer lock.
AppResult<Settings> reset_all_data(platform::Platform& platform, AppState& state);

}  // namespace morlinex
