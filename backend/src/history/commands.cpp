// The results history's commands. The console host delivers calls on several threads at
// once, so each command holds the history lock across its whole load, change and save:
// two saves never both append to the same old list, and never share history.tmp.

#include <mutex>

#include "dispatch/arguments.h"
#include "history/export.h"
#include "history/html_report.h"
#include "history/store.h"
#include "history/timestamp.h"

namespace morlinex {

namespace {

using history::HistoryEntry;

// Turns a failed lookup into the same error reply that answer() gives for a void result; on
// success the reply is the entry as compact JSON text.
void answer_entry(shell::Invocation& invocation, const AppResult<HistoryEntry>& result) {
  if (!result) return answer(invocation, AppResult<void>(std::unexpected(result.error())));
  invocation.resolver->resolve(json::Text{history::serialize_history_entry(*result)});
}

// Replies with a JSON array of the entries in the order the store returned them; an empty list
// gives an empty array, while a failed load is answered as an error and nothing is written.
void answer_entries(shell::Invocation& invocation, const AppResult<std::vector<HistoryEntry>>& result) {
  if (!result) return answer(invocation, AppResult<void>(std::unexpected(result.error())));
  json::Writer w;
  w.begin_array();
  for (const HistoryEntry& entry : *result) history::write_json(w, entry);
  w.end_array();
  invocation.resolver->resolve(w.text());
}

void history_save(CommandContext& context, shell::Invocation& invocation) {
  // The argument is read before the lock is taken, so a malformed entry is rejected without
  // waiting behind other history commands.
  ARG_OR_REJECT(invocation, entry, Arguments(invocation).required<history::read_new_history_entry>("entry"));
  std::scoped_lock lock(context.data_locks.history);
  // The store sets the id from the shared history_ids along with the other store-owned fields; the
  // lock stays held until the save returns, covering both the read of the old list and the write.
  answer_entry(invocation, history::save_new_entry(context.platform, context.data_locks.history_ids, std::move(entry)));
}

void history_list(CommandContext& context, shell::Invocation& invocation) {
  // Held across the load so this read is ordered against every save, delete and clear.
  std::scoped_lock lock(context.data_locks.history);
  answer_entries(invocation, history::list_history(context.platform));
}

void history_get(CommandContext& context, shell::Invocation& invocation) {
  // A missing or non-string id is rejected before locking; an unknown id is the store's error,
  // passed back through answer_entry.
  ARG_OR_REJECT(invocation, id, Arguments(invocation).required<json::read_string>("id"));
  std::scoped_lock lock(context.data_locks.history);
  answer_entry(invocation, history::get_history_entry(context.platform, id));
}

void history_delete(CommandContext& context, shell::Invocation& invocation) {
  ARG_OR_REJECT(invocation, id, Arguments(invocation).required<json::read_string>("id"));
  std::scoped_lock lock(context.data_locks.history);
  answer(invocation, history::delete_history_entry(context.platform, id));
}

void history_clear(CommandContext& context, shell::Invocation& invocation) {
  std::scoped_lock lock(context.data_locks.history);
  answer(invocation, history::clear_history(context.platform));
}

// The lock lives only for this call and is released on return, before the caller renders and
// writes, so writing a large export does not hold up other history commands.
AppResult<std::vector<HistoryEntry>> select_locked(CommandContext& context, std::span<const std::string> ids) {
  std::scoped_lock lock(context.data_locks.history);
  return history::select_history_entries(context.platform, ids);
}

using Renderer = AppResult<std::string> (*)(CommandContext& context, std::span<const HistoryEntry> selection);

AppResult<std::string> render_json(CommandContext&, std::span<const HistoryEntry> selection) {
  return history::render_json_export(selection);
}

AppResult<std::string> render_csv(CommandContext&, std::span<const HistoryEntry> selection) {
  return history::render_csv_export(selection);
}

AppResult<std::string> render_html(CommandContext& context, std::span<const HistoryEntry> selection) {
  // The time is read once per report; if the clock fails, TRY returns the error and no file is
  // written.
  const std::string generated_at = TRY(history::now_rfc3339(*context.platform.clock));
  return history::render_html_report(selection, generated_at);
}

// Selected under the lock; rendered and written after it, since the export file is the
// user's and not the store's.
void run_export(CommandContext& context, shell::Invocation& invocation, Renderer render) {
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, ids, args.required<json::read_list<json::read_string>>("ids"));
  ARG_OR_REJECT(invocation, path, args.required<json::read_string>("path"));
  // An immediately called lambda gives TRY an early-return target, so the first failing step
  // becomes the single error reply and later steps are skipped; nothing is written unless
  // selection and rendering both succeed.
  auto exported = [&]() -> AppResult<void> {
    const auto selection = TRY(select_locked(context, ids));
    const std::string document = TRY(render(context, selection));
    // The path text reaches the file system as UTF-8, converted by export_path_from_text.
    return history::write_export_file(*context.platform.files, history::export_path_from_text(path), document);
  }();
  answer(invocation, std::move(exported));
}

void history_export_json(CommandContext& context, shell::Invocation& invocation) {
  run_export(context, invocation, &render_json);
}

void history_export_csv(CommandContext& context, shell::Invocation& invocation) {
  run_export(context, invocation, &render_csv);
}

void history_export_html(CommandContext& context, shell::Invocation& invocation) {
  run_export(context, invocation, &render_html);
}

// Command names the host dispatches on, each mapped to its handler; the three exports differ only
// in the renderer they pass to run_export.
constexpr CommandEntry entries[] = {
    {"history_save", &history_save},
    {"history_list", &history_list},
    {"history_get", &history_get},
    {"history_delete", &history_delete},
    {"history_clear", &history_clear},
    {"history_export_json", &history_export_json},
    {"history_export_csv", &history_export_csv},
    {"history_export_html", &history_export_html},
};

}  // namespace

// The span views the static table, so it stays valid for the life of the program.
std::span<const CommandEntry> history_commands() { return entries; }

}  // namespace morlinex
