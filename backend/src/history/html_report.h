#pragma once
// The printable report of selected results: one self-contained HTML document (its style
// sheet embedded) with a header, one section per result and a footer. Every value put
// into the fixed templates is escaped first.

#include <span>
#include <string>
#include <string_view>

#include "history/model.h"

namespace morlinex::history {

/// & < > " ' as entities; everything else, non-ASCII included, unchanged. Text that
/// already holds an entity is escaped again.
std::string escape_html(std::string_view text);

/// A metric's table row: its label and its value with the unit when it has one (even "").
std::string render_metric_row(const SummaryField& metric);

std::string render_entry_section(const HistoryEntry& entry);

/// The whole document for the entries in order, stamped with the export time.
std::string render_html_report(std::span<const HistoryEntry> entries, std::string_view generated_at);

}  // namespace morlinex::history
