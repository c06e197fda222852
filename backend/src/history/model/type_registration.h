#pragma once
// How the results history looks to the bindings.

#include "bindings/registry.h"

namespace morlinex::history {

bindings::DataType register_tester_kind(bindings::TypeCollection& types);
bindings::DataType register_setting_item(bindings::TypeCollection& types);
bindings::DataType register_summary_field(bindings::TypeCollection& types);
bindings::DataType register_history_entry(bindings::TypeCollection& types);
bindings::DataType register_new_history_entry(bindings::TypeCollection& types);

bindings::DataType setting_item_vec_type(bindings::TypeCollection& types);
bindings::DataType summary_field_vec_type(bindings::TypeCollection& types);
/// The value of history_list.
bindings::DataType history_entry_vec_type(bindings::TypeCollection& types);
/// The outcome of history_save and history_get: a HistoryEntry or an AppError.
bindings::DataType history_entry_result_type(bindings::TypeCollection& types);
/// The outcome of history_list: the list of HistoryEntry or an AppError.
bindings::DataType history_entry_vec_result_type(bindings::TypeCollection& types);

}  // namespace morlinex::history
