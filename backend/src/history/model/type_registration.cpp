/*
 * Describes the saved-results history types to the bindings registry. Each register_ function
 * defines one named type under history_model, with docs, the camelCase rename rule and its fields
 * or variants, and returns the DataType. HistoryEntry and NewHistoryEntry are built from the
 * smaller types: they call those registrations from inside their own builders, passing the same
 * TypeCollection. The vector and result helpers wrap these types in lists and in the result type
 * that the history commands return.
 */
#include "history/model/type_registration.h"

#include "error/type_registration.h"

namespace morlinex::history {

using namespace bindings;

namespace {
// Path under which every type in this file is defined; all five register_ functions pass it to
// define.
constexpr std::string_view history_model = "morlinex_lib::history::model";

// Shared by every record and the enumeration here, so fields spelled in snake_case below, such as
// device_label, are named under the CamelCase rule rather than as written.
Attributes camel_case() { return rename_all(RenameRule::CamelCase); }
}  // namespace

DataType register_tester_kind(TypeCollection& types) {
  return types.define(history_model, "TesterKind", [](TypeCollection&) {
    // Unit variants only: the enumeration carries no data of its own, so anything tester-specific
    // goes in the entry's payload field.
    return enumeration(doc({"Which tester produced a saved result (SOT §8). `FullCheck` embeds the three",
                            "sub-results in its payload (SOT §4)."}),
                       camel_case(),
                       {unit_variant("Gamepad"), unit_variant("Gpu"), unit_variant("Microphone"), unit_variant("FullCheck")});
  });
}

DataType register_setting_item(TypeCollection& types) {
  return types.define(history_model, "SettingItem", [](TypeCollection&) {
    return record(doc({"One relevant setting captured alongside a result (SOT §8) so results are",
                       "only ever compared like-for-like."}),
                  camel_case(), {field("label", string()), field("value", string())});
  });
}

DataType register_summary_field(TypeCollection& types) {
  return types.define(history_model, "SummaryField", [](TypeCollection&) {
    // Only unit is nullable; label and value are always present, and value is declared f64 for
    // every metric, whole numbers included.
    return record(doc({"One headline numeric metric for the list and the side-by-side compare",
                       "deltas (SOT §8). Non-numeric facts live in [`HistoryEntry::payload`]."}),
                  camel_case(),
                  {
                      field("label", string()),
                      field("value", f64()),
                      field("unit", nullable(string()), doc({"Optional unit suffix (e.g. `\"Hz\"`, `\"dBFS\"`, `\"%\"`)."})),
                  });
  });
}

// Each call runs the element's registration and wraps the returned DataType in list_of; both
// records below use these for settings_summary and summary.
DataType setting_item_vec_type(TypeCollection& types) { return list_of(register_setting_item(types)); }
DataType summary_field_vec_type(TypeCollection& types) { return list_of(register_summary_field(types)); }

namespace {

// The free-form result is any JSON value; as JSON numbers it may hold 64-bit integers,
// which is why it is described as unknown rather than as a JSON value type.
Field payload_field(std::string docs = {}) { return field("payload", unknown(), std::move(docs)); }

}  // namespace

DataType register_history_entry(TypeCollection& types) {
  // The builder receives the collection as types and hands it to the nested registrations, so
  // TesterKind, SettingItem and SummaryField are defined in the same collection as the record that
  // refers to them.
  return types.define(history_model, "HistoryEntry", [](TypeCollection& types) {
    return record(
        doc({"A fully-formed saved result as stored on disk and returned to the UI."}), camel_case(),
        {
            field("id", string(), doc({"CUID2 — collision-resistant, sortable-ish, URL-safe (SOT §8)."})),
            field("tester", register_tester_kind(types)),
            field("device_label", string(),
                  doc({"The device this result describes (controller name, GPU name, mic name…)."})),
            field("created_at", string(), doc({"RFC3339 UTC timestamp of when the result was saved."})),
            field("app_version", string(), doc({"Morlinex version that produced the result (SOT §1)."})),
            field("os_build", string(), doc({"Windows build string (SOT §1), read from the shared `os_info` path."})),
            field("settings_summary", setting_item_vec_type(types)),
            field("summary", summary_field_vec_type(types)),
            payload_field(doc({"The full tester-specific result, re-rendered by the detail view. Stored",
                               "as opaque JSON and exported to TypeScript as `unknown`: the bindings",
                               "generator cannot export the big-integer number variants of a JSON value."})),
        });
  });
}

DataType register_new_history_entry(TypeCollection& types) {
  // Carries only the fields the UI supplies; save_new_entry in the store copies these into a
  // HistoryEntry and stamps the other four itself. Its payload field uses payload_field without
  // docs.
  return types.define(history_model, "NewHistoryEntry", [](TypeCollection& types) {
    return record(doc({"What the frontend sends to `history_save`. The backend fills `id`,",
                       "`created_at`, `app_version` and `os_build` authoritatively so those fields",
                       "cannot drift or be spoofed from the UI (SOT §1/§8)."}),
                  camel_case(),
                  {
                      field("tester", register_tester_kind(types)),
                      field("device_label", string()),
                      field("settings_summary", setting_item_vec_type(types)),
                      field("summary", summary_field_vec_type(types)),
                      payload_field(),
                  });
  });
}

DataType history_entry_vec_type(TypeCollection& types) { return list_of(register_history_entry(types)); }

// Both result helpers pass the collection and the success type to result_type; this one wraps the
// single entry, and the one below wraps the list from history_entry_vec_type.
DataType history_entry_result_type(TypeCollection& types) { return result_type(types, register_history_entry(types)); }

DataType history_entry_vec_result_type(TypeCollection& types) {
  return result_type(types, history_entry_vec_type(types));
}

}  // namespace morlinex::history
