/*
 * Finds and runs commands by name. all_command_names fixes the canonical order, and a
 * length-indexed table is built from the subsystems' entries in that order on first use. A lookup
 * compares only names of equal length, and the found body answers the invocation itself.
 */
#include "dispatch/invoke_handler.h"

#include <vector>

namespace morlinex {

// A name listed here that no subsystem serves gets no table entry, so is_dispatched reports false
// for it.
const std::array<std::string_view, 57> all_command_names = {
    "get_settings",
    "save_settings",
    "get_app_info",
    "open_logs_folder",
    "open_ms_settings",
    "reset_all_data",
    "gamepad_init",
    "gamepad_subscribe",
    "gamepad_unsubscribe",
    "gamepad_list",
    "gamepad_select_polling_device",
    "gamepad_polling_stats",
    "gamepad_rumble",
    "gamepad_rumble_triggers",
    "gamepad_stop_rumble",
    "gamepad_set_led",
    "gamepad_set_player_index",
    "gamepad_set_sensors",
    "gamepad_add_mapping",
    "gamepad_analyze_drift",
    "gamepad_analyze_circularity",
    "gamepad_analyze_trigger_range",
    "gamepad_detect_stuck",
    "gpu_list_adapters",
    "gpu_list_displays",
    "gpu_start_telemetry",
    "gpu_stop_telemetry",
    "gpu_compute_results",
    "gpu_compute_score",
    "list_audio_devices",
    "start_capture",
    "stop_capture",
    "capture_status",
    "reset_clip_counter",
    "take_capture_error",
    "run_noise_floor",
    "run_voice_snr",
    "run_channel_check",
    "start_recording",
    "stop_recording",
    "is_recording",
    "export_recording_wav",
    "export_recording_flac",
    "play_recording",
    "stop_playback",
    "start_monitor",
    "stop_monitor",
    "run_frequency_sweep",
    "run_round_trip_latency",
    "history_save",
    "history_list",
    "history_get",
    "history_delete",
    "history_clear",
    "history_export_json",
    "history_export_csv",
    "history_export_html",
};

namespace {

// Names are 11 to 29 bytes long; a name is compared only with the commands of its length.
constexpr std::size_t longest_name = 29;

// Slot n holds the entries whose names are n bytes long; slots 0 to 10 stay empty.
struct DispatchTable {
  std::array<std::vector<CommandEntry>, longest_name + 1> by_length;
};

DispatchTable build_table() {
  DispatchTable table;
  const std::span<const CommandEntry> sets[] = {settings_commands(), app_info_commands(), system_commands(),
                                                gamepad_commands(),  gpu_commands(),      audio_commands(),
                                                history_commands()};
  for (std::string_view name : all_command_names) {
    for (const auto& set : sets) {
      for (const CommandEntry& entry : set) {
        // Entries land in canonical order whatever order their subsystem lists them in; a name
        // served twice is pushed twice, and the earlier one wins.
        if (entry.name == name) table.by_length[name.size()].push_back(entry);
      }
    }
  }
  return table;
}

const DispatchTable& dispatch_table() {
  // Built once, on the first lookup; the language runs a local static's initialiser only once,
  // even under concurrent first calls.
  static const DispatchTable table = build_table();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  // A longer name would index past the last slot, so it is refused before the table is read.
  if (name.size() > longest_name) return nullptr;
  for (const CommandEntry& entry : dispatch_table().by_length[name.size()]) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool is_dispatched(std::string_view name) { return find_command(name) != nullptr; }

bool invoke_handler(CommandContext& context, shell::Invocation invocation) {
  const CommandEntry* entry = find_command(invocation.command);
  // The invocation stays unanswered here, so the caller must handle the unknown name.
  if (entry == nullptr) return false;
  entry->run(context, invocation);
  return true;
}

}  // namespace morlinex
