/*
 * Keeps the results history in one JSON file in the app data directory. load_history reads and
 * parses the whole file, the command functions change the vector in memory, and save_history
 * serializes it pretty and writes it back through write_file_atomic. New entries are appended at
 * the end, so the file is oldest first; list_history reverses that order and save_new_entry trims
 * from the front. IO and JSON failures are converted to AppError on the way out.
 */
#include "history/store.h"

#include <algorithm>

#include "app_info/app_info.h"
#include "data_dir/data_dir.h"
#include "error/error_json.h"
#include "history/timestamp.h"

namespace morlinex::history {

AppResult<std::filesystem::path> history_file_path(const platform::Environment& environment) {
  return TRY(app_data_dir(environment)) / "history.json";
}

AppResult<std::vector<HistoryEntry>> load_history(platform::Platform& platform) {
  const auto path = TRY(history_file_path(*platform.environment));
  // A falsy entry_kind means nothing exists at the path, which is treated as an empty history
  // rather than an error.
  if (!platform.files->entry_kind(path)) return std::vector<HistoryEntry>{};
  auto text = platform.files->read_file(path);
  if (!text) return std::unexpected(app_error_from_io(std::move(text).error()));
  // Zero bytes also count as an empty history, before the parser would reject them as EOF.
  if (text->empty()) return std::vector<HistoryEntry>{};
  auto entries = parse_history_list(*text);
  if (!entries) return std::unexpected(app_error_from_json(std::move(entries).error()));
  return std::move(*entries);
}

AppResult<void> save_history(platform::Platform& platform, std::span<const HistoryEntry> entries) {
  const auto path = TRY(history_file_path(*platform.environment));
  return write_file_atomic(*platform.files, path, serialize_history_pretty(entries));
}

std::string os_build_line(const OsInfo& info) {
  std::string line = info.os_name;
  if (info.os_edition) line += " " + *info.os_edition;
  if (!info.os_version.empty()) line += " " + info.os_version;
  if (!info.os_build.empty()) line += " (build " + info.os_build + ")";
  return line;
}

AppError no_history_entry(std::string_view id) {
  return AppError{ErrorCode::NotFound, "no history entry with id " + std::string(id)};
}

// The time and id are stamped before the file is read, so a failing timestamp or history load
// returns before anything is written. The id and created_at come from the same now.
AppResult<HistoryEntry> save_new_entry(platform::Platform& platform, IdGenerator& ids, NewHistoryEntry entry) {
  HistoryEntry stored;
  stored.app_version = std::string(app_version);
  stored.os_build = os_build_line(read_os_info(*platform.registry));
  const platform::SystemTime now = platform.clock->now();
  stored.id = ids.next(now);
  stored.created_at = TRY(format_rfc3339(now));
  auto entries = TRY(load_history(platform));

  stored.tester = entry.tester;
  stored.device_label = std::move(entry.device_label);
  stored.settings_summary = std::move(entry.settings_summary);
  stored.summary = std::move(entry.summary);
  stored.payload = std::move(entry.payload);
  // Copied, not moved, because stored is also the return value.
  entries.push_back(stored);
  // Example: with 2000 entries on file, the new one makes 2001, so the first and oldest entry is
  // erased, leaving 2000 with the new one last.
  if (entries.size() > history_entry_cap) {
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(history_entry_cap));
  }
  TRY(save_history(platform, entries));
  return stored;
}

AppResult<std::vector<HistoryEntry>> list_history(platform::Platform& platform) {
  auto entries = TRY(load_history(platform));
  // Entries are appended at the end, so reversing the file order puts the newest first.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

AppResult<HistoryEntry> get_history_entry(platform::Platform& platform, std::string_view id) {
  auto entries = TRY(load_history(platform));
  // find_if stops at the first entry with that id, so if ids repeat, only the earliest in file
  // order is returned.
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == id; });
  if (found == entries.end()) return std::unexpected(no_history_entry(id));
  return std::move(*found);
}

AppResult<void> delete_history_entry(platform::Platform& platform, std::string_view id) {
  auto entries = TRY(load_history(platform));
  const auto removed = std::erase_if(entries, [&](const HistoryEntry& e) { return e.id == id; });
  // erase_if returns how many entries were removed; zero means no match, and then the file is not
  // rewritten.
  if (removed == 0) return std::unexpected(no_history_entry(id));
  return save_history(platform, entries);
}

AppResult<void> clear_history(platform::Platform& platform) { return save_history(platform, {}); }

}  // namespace morlinex::history
