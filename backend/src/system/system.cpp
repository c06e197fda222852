#include "system/system.h"

#include <algorithm>
#include <string>

#include "data_dir/data_dir.h"
#include "history/store.h"
#include "state/app_state.h"
#include "text/utf.h"

namespace morlinex {

namespace {

AppError start_failure(std::string_view what, const IoError& failure) {
  return AppError{ErrorCode::Io, "could not open " + std::string(what) + ": " + failure.description};
}

/// Deletes the file when it exists; one whose metadata cannot be read counts as absent.
AppResult<void> delete_if_present(platform::FileSystem& files, const std::filesystem::path& path) {
  if (!files.entry_kind(path)) return {};
  if (auto r = files.remove_file(path); !r) return std::unexpected(app_error_from_io(std::move(r).error()));
  return {};
}

/// Plain files only: folders, links and junctions stay with whatever they hold, and a
/// file that will not go (in use, read-only) is left without failing the reset.
AppResult<void> delete_log_files(platform::FileSystem& files, const std::filesystem::path& logs) {
  if (!files.entry_kind(logs)) return {};
  auto entries = files.list_directory(logs);
  if (!entries) return std::unexpected(app_error_from_io(std::move(entries).error()));
  for (const platform::DirectoryEntry& entry : *entries) {
    if (entry.kind == platform::EntryKind::File) (void)files.remove_file(entry.path);
  }
  return {};
}

}  // namespace

AppResult<void> open_logs_folder(platform::Platform& platform) {
  const auto logs = TRY(logs_dir(*platform.environment));
  TRY(ensure_dir(*platform.files, logs));
  const std::string arguments[] = {text::path_to_text_lossy(logs)};
  if (auto r = platform.processes->start("explorer.exe", arguments); !r) {
    return std::unexpected(start_failure("Explorer", r.error()));
  }
  return {};
}

AppResult<void> open_ms_settings(platform::Platform& platform, std::string_view uri) {
  if (std::find(allowed_ms_settings.begin(), allowed_ms_settings.end(), uri) == allowed_ms_settings.end()) {
    return std::unexpected(
        AppError{ErrorCode::InvalidInput, "refusing to open a non-allowlisted URI: " + std::string(uri)});
  }
  // The empty argument is start's window title, so the address is never taken for one.
  const std::string arguments[] = {"/C", "start", "", std::string(uri)};
  if (auto r = platform.processes->start("cmd", arguments); !r) {
    return std::unexpected(start_failure("Windows settings", r.error()));
  }
  return {};
}

AppResult<Settings> reset_all_data(platform::Platform& platform, AppState& state) {
  TRY(app_data_dir(*platform.environment));
  const auto settings_file = TRY(settings_path(*platform.environment));
  const auto history_file = TRY(history::history_file_path(*platform.environment));
  TRY(delete_if_present(*platform.files, settings_file));
  TRY(delete_if_present(*platform.files, history_file));
  const auto logs = TRY(logs_dir(*platform.environment));
  TRY(delete_log_files(*platform.files, logs));
  const Settings defaults{};
  TRY(persist_settings(platform, defaults));
  state.store_settings(defaults);
  return defaults;
}

}  // namespace morlinex
