/*
 * Reads history entries from JSON through table-driven field specs and writes them back under the
 * same keys the readers expect. Payloads pass through normalize, which sorts object keys, keeps
 * the last of duplicate keys and bounds the nesting depth, so a stored payload has one canonical
 * shape. The reader and the writers both use tester_kind_wire_names, keeping the tester's wire
 * form in one table.
 */
#include "history/model.h"

#include <algorithm>

#include "error/error.h"

namespace morlinex::history {

using json::assign_field;
using json::FieldSpec;
using json::Missing;
using json::ReadResult;
using json::Value;

std::string_view tester_display_label(TesterKind tester) {
  switch (tester) {
    case TesterKind::Gamepad: return "Gamepad";
    case TesterKind::Gpu: return "GPU";
    case TesterKind::Microphone: return "Microphone";
    case TesterKind::FullCheck: return "Full check";
  }
  // Reached only for a value outside the four enumerators, such as one cast from another byte.
  return "Gamepad";
}

// --- reading ----------------------------------------------------------------------

ReadResult<TesterKind> read_tester_kind(const Value& v) {
  // Accepts only the names in tester_kind_wire_names, in the forms EnumForms::StringOrSingleKey
  // permits.
  return json::read_enum<TesterKind>(v, tester_kind_wire_names, "TesterKind", json::EnumForms::StringOrSingleKey);
}

ReadResult<SettingItem> read_setting_item(const Value& v) {
  static constexpr std::array<FieldSpec<SettingItem>, 2> fields = {{
      {"label", Missing::Required, &assign_field<SettingItem, &SettingItem::label, json::read_string>},
      {"value", Missing::Required, &assign_field<SettingItem, &SettingItem::value, json::read_string>},
  }};
  return json::read_record(v, "SettingItem", fields);
}

ReadResult<SummaryField> read_summary_field(const Value& v) {
  // label and value are required; only unit may be left out (Missing::Absent), which leaves the
  // optional unset, and a unit that is present goes through read_nullable.
  static constexpr std::array<FieldSpec<SummaryField>, 3> fields = {{
      {"label", Missing::Required, &assign_field<SummaryField, &SummaryField::label, json::read_string>},
      {"value", Missing::Required, &assign_field<SummaryField, &SummaryField::value, json::read_f64>},
      {"unit", Missing::Absent,
       &assign_field<SummaryField, &SummaryField::unit, json::read_nullable<json::read_string>>},
  }};
  return json::read_record(v, "SummaryField", fields);
}

namespace {

// Objects in ascending byte order of their keys, the last of duplicate keys kept; the
// order a payload is stored, compared and written in, whatever order it came in.
// Works in place on the reader's own copy, so each value is copied once.
json::ReadStatus normalize(Value& v, std::size_t depth) {
  // Scalars return before the depth check, so only arrays and objects count towards the limit.
  if (!v.is_array() && !v.is_object()) return {};
  // The top payload is depth 1, so 125 nested containers pass and a 126th is refused; for example,
  // [[1]] reaches depth 2.
  if (depth > max_payload_depth) {
    return std::unexpected(json::ReadError{
        "payload nested deeper than " + std::to_string(max_payload_depth) + " levels", v.end()});
  }
  if (v.is_array()) {
    // Arrays keep their order; only their contents are normalized.
    for (Value& item : v.items()) TRY(normalize(item, depth + 1));
    return {};
  }
  auto& members = v.members();
  // The stable sort keeps duplicate keys in arrival order, so the keep-last loop below picks the
  // later one.
  std::stable_sort(members.begin(), members.end(),
                   [](const json::ObjectMember& a, const json::ObjectMember& b) { return a.key < b.key; });
  // After the stable sort, equal keys stand in arrival order: keep the last of each run.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < members.size(); ++k) {
    // For example, keys b, a, b sort to a, b, b: the first b is skipped, the second moves into
    // slot 1, and two members remain.
    if (k + 1 < members.size() && members[k + 1].key == members[k].key) continue;
    if (kept != k) members[kept] = std::move(members[k]);
    ++kept;
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  // Children are normalized after deduplication, so dropped duplicates are never visited.
  for (json::ObjectMember& m : members) TRY(normalize(m.value, depth + 1));
  return {};
}

}  // namespace

ReadResult<Value> read_payload(const Value& v) {
  // Copied once here; normalize then works on the copy, and the caller's value stays as it was.
  Value payload = v;
  TRY(normalize(payload, 1));
  return payload;
}

ReadResult<HistoryEntry> read_history_entry(const Value& v) {
  using H = HistoryEntry;
  // All nine fields are required, matching the nine keys write_json writes for an entry.
  static constexpr std::array<FieldSpec<H>, 9> fields = {{
      {"id", Missing::Required, &assign_field<H, &H::id, json::read_string>},
      {"tester", Missing::Required, &assign_field<H, &H::tester, read_tester_kind>},
      {"deviceLabel", Missing::Required, &assign_field<H, &H::device_label, json::read_string>},
      {"createdAt", Missing::Required, &assign_field<H, &H::created_at, json::read_string>},
      {"appVersion", Missing::Required, &assign_field<H, &H::app_version, json::read_string>},
      {"osBuild", Missing::Required, &assign_field<H, &H::os_build, json::read_string>},
      {"settingsSummary", Missing::Required,
       &assign_field<H, &H::settings_summary, json::read_list<read_setting_item>>},
      {"summary", Missing::Required, &assign_field<H, &H::summary, json::read_list<read_summary_field>>},
      {"payload", Missing::Required, &assign_field<H, &H::payload, read_payload>},
  }};
  return json::read_record(v, "HistoryEntry", fields);
}

ReadResult<NewHistoryEntry> read_new_history_entry(const Value& v) {
  using N = NewHistoryEntry;
  // Only the five front-end fields are read; the store fills in the rest.
  static constexpr std::array<FieldSpec<N>, 5> fields = {{
      {"tester", Missing::Required, &assign_field<N, &N::tester, read_tester_kind>},
      {"deviceLabel", Missing::Required, &assign_field<N, &N::device_label, json::read_string>},
      {"settingsSummary", Missing::Required,
       &assign_field<N, &N::settings_summary, json::read_list<read_setting_item>>},
      {"summary", Missing::Required, &assign_field<N, &N::summary, json::read_list<read_summary_field>>},
      {"payload", Missing::Required, &assign_field<N, &N::payload, read_payload>},
  }};
  return json::read_record(v, "NewHistoryEntry", fields);
}

std::expected<std::vector<HistoryEntry>, json::JsonError> parse_history_list(std::string_view text) {
  // The document must be one array whose elements all read as entries.
  return json::read_document(text, json::read_list<read_history_entry>);
}

// --- writing ----------------------------------------------------------------------

void write_json(json::Writer& w, TesterKind tester) {
  // Indexes the name table by the enum value, which relies on the enumerators being 0 to 3 in the
  // table's order.
  w.string(tester_kind_wire_names[static_cast<std::size_t>(tester)]);
}

void write_json(json::Writer& w, const SettingItem& item) {
  w.begin_object();
  w.key("label");
  w.string(item.label);
  w.key("value");
  w.string(item.value);
  w.end_object();
}

void write_json(json::Writer& w, const SummaryField& field) {
  w.begin_object();
  w.key("label");
  w.string(field.label);
  w.key("value");
  w.f64(field.value);
  w.key("unit");
  json::write_json(w, field.unit);
  w.end_object();
}

// Key names mirror read_history_entry's specs; since every field there is required, renaming a key
// here would make the stored file unreadable.
void write_json(json::Writer& w, const HistoryEntry& entry) {
  w.begin_object();
  w.key("id");
  w.string(entry.id);
  w.key("tester");
  write_json(w, entry.tester);
  w.key("deviceLabel");
  w.string(entry.device_label);
  w.key("createdAt");
  w.string(entry.created_at);
  w.key("appVersion");
  w.string(entry.app_version);
  w.key("osBuild");
  w.string(entry.os_build);
  w.key("settingsSummary");
  json::write_json(w, entry.settings_summary);
  w.key("summary");
  json::write_json(w, entry.summary);
  w.key("payload");
  // The payload is written as held, already normalized when it was read.
  w.value(entry.payload);
  w.end_object();
}

std::string serialize_history_pretty(std::span<const HistoryEntry> entries) {
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_array();
  for (const HistoryEntry& entry : entries) write_json(w, entry);
  w.end_array();
  return w.take();
}

std::string serialize_history_entry(const HistoryEntry& entry) {
  json::Writer w;
  write_json(w, entry);
  return w.take();
}

// A plain copy, the payload's JSON value included.
HistoryEntry clone_history_entry(const HistoryEntry& entry) { return entry; }

}  // namespace morlinex::history
