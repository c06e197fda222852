#pragma once
// The saved results of the testers: the five history types, how they are read from JSON
// (history.json and the argument of history_save) and how they are written (the stored
// file, the JSON export and the command replies).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"

namespace morlinex::history {

/// Which tester produced a saved result; a full check bundles the other three in its payload.
enum class TesterKind : std::uint8_t { Gamepad = 0, Gpu = 1, Microphone = 2, FullCheck = 3 };

inline constexpr std::array<std::string_view, 4> tester_kind_wire_names = {"gamepad", "gpu", "microphone",
                                                                            "fullCheck"};

/// The label the exports show for the tester ("GPU", "Full check"); never written to JSON.
std::string_view tester_display_label(TesterKind tester);

/// A setting in force when the result was taken, so results are compared like for like.
struct SettingItem {
  std::string label;
  std::string value;
  friend bool operator==(const SettingItem&, const SettingItem&) = default;
};

/// A headline number of a result; everything else the tester found is in the payload.
struct SummaryField {
  std::string label;
  double value = 0.0;
  std::optional<std::string> unit;  // absent and empty are different values: exports show ""
  friend bool operator==(const SummaryField&, const SummaryField&) = default;
};

/// A saved result as stored in history.json. The store alone sets id, created_at,
/// app_version and os_build.
struct HistoryEntry {
  std::string id;          // CUID2
  TesterKind tester = TesterKind::Gamepad;
  std::string device_label;
  std::string created_at;  // RFC 3339, UTC
  std::string app_version;
  std::string os_build;
  std::vector<SettingItem> settings_summary;
  std::vector<SummaryField> summary;
  json::Value payload;     // kept as read (see read_payload), never interpreted
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

/// The argument of history_save: a result without the fields the store sets, so the
/// front end can neither forge nor drift them.
struct NewHistoryEntry {
  TesterKind tester = TesterKind::Gamepad;
  std::string device_label;
  std::vector<SettingItem> settings_summary;
  std::vector<SummaryField> summary;
  json::Value payload;
  friend bool operator==(const NewHistoryEntry&, const NewHistoryEntry&) = default;
};

/// Arrays and objects the payload may nest, so that a saved entry always reads back:
/// the stored file allows 127 levels, and its list and the entry take two of them.
inline constexpr std::size_t max_payload_depth = 125;

// --- reading ----------------------------------------------------------------------

json::ReadResult<TesterKind> read_tester_kind(const json::Value& v);
json::ReadResult<SettingItem> read_setting_item(const json::Value& v);
json::ReadResult<SummaryField> read_summary_field(const json::Value& v);
/// Any JSON value, with every object's members in ascending byte order of their keys and
/// only the last of duplicate keys kept; refused when nested deeper than max_payload_depth.
json::ReadResult<json::Value> read_payload(const json::Value& v);
json::ReadResult<HistoryEntry> read_history_entry(const json::Value& v);
json::ReadResult<NewHistoryEntry> read_new_history_entry(const json::Value& v);

/// The whole text of history.json: one array of entries, white space around it allowed.
std::expected<std::vector<HistoryEntry>, json::JsonError> parse_history_list(std::string_view text);

// --- writing ----------------------------------------------------------------------

void write_json(json::Writer& w, TesterKind tester);
void write_json(json::Writer& w, const SettingItem& item);
void write_json(json::Writer& w, const SummaryField& field);
void write_json(json::Writer& w, const HistoryEntry& entry);

/// The list as indented JSON: the stored file and the JSON export.
std::string serialize_history_pretty(std::span<const HistoryEntry> entries);
/// One entry as compact JSON: the replies of history_save and history_get.
std::string serialize_history_entry(const HistoryEntry& entry);

HistoryEntry clone_history_entry(const HistoryEntry& entry);

}  // namespace morlinex::history
