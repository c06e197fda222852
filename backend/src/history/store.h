#pragma once
// The results history in history.json: loaded whole by every command, changed in memory
// and written whole again through the replacing write. Nothing is kept between commands.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "history/cuid2.h"
#include "history/model.h"
#include "os_info/os_info.h"
#include "platform/platform.h"

namespace morlinex::history {

/// The most entries a save leaves in the file; the oldest go first.
inline constexpr std::size_t history_entry_cap = 2000;

AppResult<std::filesystem::path> history_file_path(const platform::Environment& environment);

/// The entries in file order. A missing or empty file is an empty history; a file that
/// exists but cannot be read or understood is an error, and is left as it is.
AppResult<std::vector<HistoryEntry>> load_history(platform::Platform& platform);
AppResult<void> save_history(platform::Platform& platform, std::span<const HistoryEntry> entries);

/// "Windows 10 Pro 22H2 (build 19045.6466)": the parts the facts have, in that order.
std::string os_build_line(const OsInfo& info);

/// "NOT_FOUND" "no history entry with id <id>".
AppError no_history_entry(std::string_view id);

// The commands' work. Callers hold the history lock across each of them.

/// Stamps id, time, version and build line, appends, applies the cap and saves.
AppResult<HistoryEntry> save_new_entry(platform::Platform& platform, IdGenerator& ids, NewHistoryEntry entry);
/// Newest first.
AppResult<std::vector<HistoryEntry>> list_history(platform::Platform& platform);
AppResult<HistoryEntry> get_history_entry(platform::Platform& platform, std::string_view id);
/// Removes every entry with the id; the file is written only when one was removed.
AppResult<void> delete_history_entry(platform::Platform& platform, std::string_view id);
/// Writes an empty list without reading the old file, so it also replaces a damaged one.
AppResult<void> clear_history(platform::Platform& platform);

}  // namespace morlinex::history
