#pragma once
// Selected results written to a file the user chose: JSON (the stored file's form), CSV
// (one column per metric label) and the HTML report (html_report.h). Every export is
// built whole in memory first, so a failed selection leaves an existing file untouched.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "history/model.h"
#include "platform/platform.h"

namespace morlinex::history {

/// Copies of the entries with these ids, in the order asked (an id asked twice gives its
/// entry twice); the first id without an entry is "NOT_FOUND".
AppResult<std::vector<HistoryEntry>> select_history_entries(platform::Platform& platform,
                                                            std::span<const std::string> ids);

/// One CSV line with its CR LF: fields holding a quotation mark, comma, CR or LF are
/// quoted with inner quotation marks doubled; all others are written as they are.
std::string csv_row(std::span<const std::string> fields);

/// The text of a metric value in CSV cells and the report: whole numbers below 1e15 in
/// digits, others with four decimals less trailing zeros, nothing for NaN or infinities.
std::string format_metric_value(double value);

std::string render_json_export(std::span<const HistoryEntry> entries);
std::string render_csv_export(std::span<const HistoryEntry> entries);

/// The export path exactly as the front end gave it (UTF-8).
std::filesystem::path export_path_from_text(std::string_view path);

/// Creates or empties the file and writes the bytes; no folders are created.
AppResult<void> write_export_file(platform::FileSystem& files, const std::filesystem::path& path,
                                  std::string_view bytes);

}  // namespace morlinex::history
