/*
 * Builds the results report as one string by alternating fixed HTML fragments with escaped entry
 * values. render_html_report writes the head, count and time, then one section per entry from
 * render_entry_section. Each section adds optional settings and metrics tables and then the
 * payload as pretty JSON. Each fragment ends where the next value goes, so values must be appended
 * in the order the fragments are chained.
 */
#include "history/html_report.h"

#include "history/export.h"

namespace morlinex::history {

namespace {

// The page head and its embedded style sheet, up to the opening of the count's paragraph.
// The report loads nothing else: no script, font or image.
constexpr std::string_view document_head =
    R"html(<!doctype html><html lang="en-GB"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1"><title>Vantrove Morlinex — Results report</title><style>)html"
    R"html(:root{color-scheme:light}*{box-sizing:border-box}body{margin:0;padding:32px;background:#F7F9FB;color:#0B0F14;font-family:-apple-system,Segoe UI,Roboto,Helvetica,Arial,sans-serif;font-size:14px;line-height:1.5})html"
    R"html(.num{font-family:ui-monospace,SFMono-Regular,Consolas,"Liberation Mono",monospace})html"
    R"html(header.report{border-bottom:2px solid #00C896;padding-bottom:12px;margin-bottom:24px}header.report h1{margin:0;font-size:20px}header.report p{margin:4px 0 0;color:#5A6673})html"
    R"html(section.entry{border:1px solid #D6DEE6;border-radius:6px;padding:16px 20px;margin-bottom:20px;background:#FFFFFF;page-break-inside:avoid}section.entry h2{margin:0 0 12px;font-size:16px}section.entry h3{margin:16px 0 6px;font-size:13px;text-transform:uppercase;letter-spacing:.04em;color:#5A6673})html"
    R"html(table.kv{border-collapse:collapse;width:100%;margin:0}table.kv th{text-align:left;font-weight:500;color:#5A6673;padding:3px 16px 3px 0;vertical-align:top;white-space:nowrap;width:1%}table.kv td{padding:3px 0;color:#0B0F14})html"
    R"html(details{margin-top:12px}details summary{cursor:pointer;color:#5A6673}pre{background:#F2F5F8;border:1px solid #D6DEE6;border-radius:6px;padding:12px;overflow:auto;font-family:ui-monospace,Consolas,monospace;font-size:12px})html"
    R"html(.empty{color:#5A6673}footer{margin-top:24px;color:#8B98A5;font-size:12px;border-top:1px solid #D6DEE6;padding-top:12px}@media print{body{padding:0}section.entry{border-color:#999}})html"
    R"html(</style></head><body><header class="report"><h1>Vantrove Morlinex — Results report</h1><p>)html";
// The count, its plural ending and the export time go between these.
constexpr std::string_view after_count = R"html( result)html";
// Between after_count and this goes only the plural s, added when the count is not 1; for example,
// 2 gives "2 results".
constexpr std::string_view before_time = R"html( &middot; generated )html";
constexpr std::string_view after_time = R"html(</p></header>)html";
constexpr std::string_view document_foot = R"html(<footer>Generated locally by Vantrove Morlinex. No data left this device.</footer></body></html>)html";
constexpr std::string_view empty_body = R"html(<p class="empty">No results selected.</p>)html";

// One section per result: each after_x piece follows the value x.
constexpr std::string_view section_open = R"html(<section class="entry"><h2>)html";
constexpr std::string_view after_tester = R"html( &middot; )html";
constexpr std::string_view after_device = R"html(</h2><table class="kv meta"><tr><th>Saved (UTC)</th><td class="num">)html";
constexpr std::string_view after_created = R"html(</td></tr><tr><th>App version</th><td class="num">)html";
// The build line's cell has no class: only the time, version and id are set in figures.
constexpr std::string_view after_version = R"html(</td></tr><tr><th>Windows build</th><td>)html";
constexpr std::string_view after_build = R"html(</td></tr><tr><th>ID</th><td class="num">)html";
// Closes the meta table; the settings and metrics tables follow, then the payload details.
constexpr std::string_view after_id = R"html(</td></tr></table>)html";
// The pre block receives the escaped pretty JSON, so its indentation stays visible.
constexpr std::string_view payload_open = R"html(<details><summary>Full result (JSON)</summary><pre>)html";
constexpr std::string_view section_close = R"html(</pre></details></section>)html";

std::string render_setting_row(const SettingItem& setting) {
  // Label and value are both escaped; only the row markup is fixed.
  return "<tr><th>" + escape_html(setting.label) + "</th><td>" + escape_html(setting.value) + "</td></tr>";
}

std::string render_block(std::string_view heading, const std::string& rows) {
  // heading is inserted unescaped, so the callers pass only fixed text; rows arrive already
  // escaped.
  return "<h3>" + std::string(heading) + "</h3><table class=\"kv\">" + rows + "</table>";
}

std::string render_settings_block(const HistoryEntry& entry) {
  // Without settings there is no heading and no empty table; metrics below work the same way.
  if (entry.settings_summary.empty()) return "";
  std::string rows;
  for (const SettingItem& setting : entry.settings_summary) rows += render_setting_row(setting);
  return render_block("Settings", rows);
}

std::string render_metrics_block(const HistoryEntry& entry) {
  if (entry.summary.empty()) return "";
  std::string rows;
  for (const SummaryField& metric : entry.summary) rows += render_metric_row(metric);
  return render_block("Metrics", rows);
}

std::string payload_text(const json::Value& payload) {
  // Pretty style, unlike the compact command replies, so the payload reads well in the report.
  json::Writer w(json::Writer::Style::Pretty);
  w.value(payload);
  return w.take();
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  // The reservation covers text with nothing to escape; each entity only grows the string past it.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      // For example, a<b & "c" becomes a&lt;b &amp; &quot;c&quot;.
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string render_metric_row(const SummaryField& metric) {
  std::string value = format_metric_value(metric.value);
  // The unit follows one space; an empty unit leaves a trailing space, and a NaN or infinite value
  // leaves only the space and unit.
  if (metric.unit) value += " " + *metric.unit;
  // Escaped after the unit is joined, so a unit holding < or & shows literally.
  return "<tr><th>" + escape_html(metric.label) + "</th><td class=\"num\">" + escape_html(value) + "</td></tr>";
}

std::string render_entry_section(const HistoryEntry& entry) {
  // Each value goes between the fragment before it and the one after; the order here must match
  // the fragment chain above.
  std::string out(section_open);
  out += escape_html(tester_display_label(entry.tester));
  out += after_tester;
  out += escape_html(entry.device_label);
  out += after_device;
  out += escape_html(entry.created_at);
  out += after_created;
  out += escape_html(entry.app_version);
  out += after_version;
  out += escape_html(entry.os_build);
  out += after_build;
  out += escape_html(entry.id);
  out += after_id;
  out += render_settings_block(entry);
  out += render_metrics_block(entry);
  out += payload_open;
  // Escaping keeps any < or & in payload strings from becoming markup inside the pre block.
  out += escape_html(payload_text(entry.payload));
  out += section_close;
  return out;
}

std::string render_html_report(std::span<const HistoryEntry> entries, std::string_view generated_at) {
  std::string body;
  for (const HistoryEntry& entry : entries) body += render_entry_section(entry);
  // Sections are built first and replaced only when there are none, so an empty selection shows
  // the empty notice.
  if (entries.empty()) body = empty_body;

  std::string out(document_head);
  // The count is entries.size(), so an id selected twice is counted twice.
  out += std::to_string(entries.size());
  out += after_count;
  // 0 and 2 give "results", and 1 gives "result".
  if (entries.size() != 1) out += 's';
  out += before_time;
  // The export time is escaped like every other value.
  out += escape_html(generated_at);
  out += after_time;
  out += body;
  out += document_foot;
  return out;
}

}  // namespace morlinex::history
