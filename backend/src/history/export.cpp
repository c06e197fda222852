/*
 * Turns selected history entries into export text and writes it to a path the user chose.
 * Selection loads the stored list and copies entries by id. The CSV path derives one column per
 * distinct metric label and formats each row through csv_row and format_metric_value, while the
 * JSON path reuses the stored file's pretty form. write_export_file is the only step that touches
 * the target file.
 */
#include "history/export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "history/store.h"

namespace morlinex::history {

AppResult<std::vector<HistoryEntry>> select_history_entries(platform::Platform& platform,
                                                            std::span<const std::string> ids) {
  // The whole list is loaded on each call and each id is searched linearly, so cost grows with
  // stored entries times ids asked.
  const auto stored = TRY(load_history(platform));
  std::vector<HistoryEntry> selection;
  selection.reserve(ids.size());
  for (const std::string& id : ids) {
    const auto found = std::find_if(stored.begin(), stored.end(), [&](const HistoryEntry& e) { return e.id == id; });
    // Stops at the first missing id; no partial selection is returned.
    if (found == stored.end()) return std::unexpected(no_history_entry(id));
    selection.push_back(clone_history_entry(*found));
  }
  return selection;
}

std::string csv_row(std::span<const std::string> fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) line.push_back(',');
    const std::string& field = fields[k];
    // Fields without these characters, empty ones included, go out bare. For example, a"b is
    // written as "a""b", and a,b as "a,b".
    if (field.find_first_of("\",\r\n") == std::string::npos) {
      line += field;
      continue;
    }
    line.push_back('"');
    for (const char c : field) {
      if (c == '"') line.push_back('"');
      line.push_back(c);
    }
    line.push_back('"');
  }
  // CR LF ends every row, the header included.
  line += "\r\n";
  return line;
}

std::string format_metric_value(double value) {
  if (!std::isfinite(value)) return "";
  char buffer[400];  // the widest double with four decimals needs 309 + 1 + 4 + sign
  // For example, 42.0 takes this path and gives "42"; 2.5 and anything from 1e15 up take the fixed
  // path below.
  if (value == std::trunc(value) && std::abs(value) < 1e15) {
    // Exact: every whole double below 1e15 fits an int64. Negative zero becomes 0.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value)).ptr;
    return std::string(buffer, end);
  }
  // to_chars rounds correctly from the exact binary value, ties to even.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4).ptr;
  // Trailing zeros and then a bare point are trimmed: 2.5 gives "2.5000" and then "2.5", and 1e16
  // gives "10000000000000000.0000" and then "10000000000000000". The zero loop stops at the point,
  // so integer digits are never removed.
  std::string text(buffer, end);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string render_json_export(std::span<const HistoryEntry> entries) { return serialize_history_pretty(entries); }

namespace {

struct MetricColumn {
  std::string label;
  std::optional<std::string> unit;  // of the first metric with this label
};

// Columns follow first appearance across the entries in order; a label seen again keeps the first
// unit even if later entries carry another. The cost is quadratic in the number of labels.
std::vector<MetricColumn> metric_columns(std::span<const HistoryEntry> entries) {
  std::vector<MetricColumn> columns;
  for (const HistoryEntry& entry : entries) {
    for (const SummaryField& metric : entry.summary) {
      const bool known = std::any_of(columns.begin(), columns.end(),
                                     [&](const MetricColumn& c) { return c.label == metric.label; });
      if (!known) columns.push_back(MetricColumn{metric.label, metric.unit});
    }
  }
  return columns;
}

std::string column_title(const MetricColumn& column) {
  // A label Frame time with unit ms gives "Frame time (ms)"; an empty unit still adds the
  // parentheses: "Frame time ()".
  if (!column.unit) return column.label;
  return column.label + " (" + *column.unit + ")";
}

std::string metric_cell(const HistoryEntry& entry, const MetricColumn& column) {
  // Uses the entry's first metric with the label; an entry without it gets an empty cell, so every
  // row keeps the header's column count.
  const auto metric = std::find_if(entry.summary.begin(), entry.summary.end(),
                                   [&](const SummaryField& m) { return m.label == column.label; });
  if (metric == entry.summary.end()) return "";
  return format_metric_value(metric->value);
}

}  // namespace

std::string render_csv_export(std::span<const HistoryEntry> entries) {
  const std::vector<MetricColumn> columns = metric_columns(entries);
  // Six fixed columns come first, in the same order as the row built below.
  std::vector<std::string> header = {"Saved (UTC)", "Tester", "Device", "App version", "OS build", "ID"};
  for (const MetricColumn& column : columns) header.push_back(column_title(column));
  std::string out = csv_row(header);
  for (const HistoryEntry& entry : entries) {
    std::vector<std::string> row = {entry.created_at,  std::string(tester_display_label(entry.tester)),
                                    entry.device_label, entry.app_version,
                                    entry.os_build,     entry.id};
    for (const MetricColumn& column : columns) row.push_back(metric_cell(entry, column));
    out += csv_row(row);
  }
  return out;
}

std::filesystem::path export_path_from_text(std::string_view path) {
  // From UTF-8 on both builds: unchanged bytes on POSIX, UTF-16 on Windows.
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

AppResult<void> write_export_file(platform::FileSystem& files, const std::filesystem::path& path,
                                  std::string_view bytes) {
  // Written non-durably; the file system's error is mapped to an application error.
  if (auto r = files.write_file(path, bytes, /*durable=*/false); !r) {
    return std::unexpected(app_error_from_io(std::move(r).error()));
  }
  return {};
}

}  // namespace morlinex::history
