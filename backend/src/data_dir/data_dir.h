#pragma once
// The application-data folder (%APPDATA%\Vantrove\Morlinex) and the replacing write of
// the files the application owns there.

#include <filesystem>
#include <string_view>

#include "error/error.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace morlinex {

/// The component after the platform's separator, which is left out when the base is
/// empty or already ends in one.
std::filesystem::path join_path(const std::filesystem::path& base, std::string_view component);

/// APPDATA joined with "Vantrove" and "Morlinex"; nothing on disk is examined.
AppResult<std::filesystem::path> app_data_dir(const platform::Environment& environment);
AppResult<std::filesystem::path> settings_path(const platform::Environment& environment);
AppResult<std::filesystem::path> logs_dir(const platform::Environment& environment);

/// Creates the folder and every missing folder above it.
AppResult<void> ensure_dir(platform::FileSystem& files, const std::filesystem::path& dir);

/// The sibling a replacing write goes through: the extension replaced by "tmp".
std::filesystem::path sibling_tmp_path(const std::filesystem::path& target);

/// Writes `bytes` to the sibling, flushes it to the device, then renames it onto the
/// target in one step, so the target always holds either its old or its new content.
AppResult<void> write_file_atomic(platform::FileSystem& files, const std::filesystem::path& target,
                                  std::string_view bytes);

}  // namespace morlinex
