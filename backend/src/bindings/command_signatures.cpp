/*
 * Describes each served command as a CommandSignature and registers, in the caller's
 * TypeCollection, the named types its arguments and result reach. command_signatures makes one
 * SignatureList over that collection and passes it through five area functions in a fixed order:
 * core, gamepad, gpu, audio, history. The returned vector keeps that order, and take moves it out
 * at the end. The list holds the collection by reference, so types registered through it land in
 * the caller's collection. Three small helpers build the shapes that repeat: a single string
 * argument, a rumble command and a history export.
 */
#include "bindings/command_signatures.h"

#include "app_info/type_registration.h"
#include "audio/model/type_registration.h"
#include "error/type_registration.h"
#include "gamepad/analysis/type_registration.h"
#include "gamepad/model/type_registration.h"
#include "gamepad/polling/type_registration.h"
#include "gpu/adapters/type_registration.h"
#include "gpu/displays/type_registration.h"
#include "gpu/results/type_registration.h"
#include "gpu/telemetry/type_registration.h"
#include "history/model/type_registration.h"
#include "settings/type_registration.h"

namespace morlinex::bindings {

// Wraps the default-constructed DataType from unit() in result_type, so a command with no value
// still gets a result type shaped like a valued one; add_unit stores this for every null-answering
// command.
DataType unit_result_type(TypeCollection& types) { return result_type(types, unit()); }

namespace {

// Matches the add calls in the five area functions: 6 core, 17 gamepad, 6 gpu, 20 audio and 8
// history. It only sizes the reserve, so a wrong count changes how often the vector grows and
// nothing else.
constexpr std::size_t command_count = 57;

// Collects signatures in insertion order and exposes the collection so area functions can register
// types through it. take moves the vector out and leaves the list moved-from, so it belongs at the
// very end, called once.
class SignatureList {
 public:
  explicit SignatureList(TypeCollection& types) : types_(types) { list_.reserve(command_count); }

  TypeCollection& types() { return types_; }

  // Every signature passes through here, so each is stored with deprecated and asynchronous both
  // false. The result type is stored exactly as given, which lets the history commands pass their
  // own prebuilt result types.
  void add(std::string name, std::string docs, std::vector<CommandArgument> arguments, DataType result) {
    list_.push_back(CommandSignature{std::move(name), std::move(docs), std::move(arguments), std::move(result),
                                     /*deprecated=*/false, /*asynchronous=*/false});
  }

  /// A command whose outcome carries this value type.
  void add_valued(std::string name, std::string docs, std::vector<CommandArgument> arguments, DataType value) {
    // Wraps the value type in result_type before storing; e.g. gamepad_list passes a list of
    // controller info and stores the result type built around that list.
    add(std::move(name), std::move(docs), std::move(arguments), result_type(types_, std::move(value)));
  }

  /// A command that answers null.
  void add_unit(std::string name, std::string docs, std::vector<CommandArgument> arguments) {
    add(std::move(name), std::move(docs), std::move(arguments), unit_result_type(types_));
  }

  std::vector<CommandSignature> take() { return std::move(list_); }

 private:
  // A reference, not an owned collection: the list must not outlive the collection passed to
  // command_signatures.
  TypeCollection& types_;
  std::vector<CommandSignature> list_;
};

// Built with shell_supplied instead of argument, so the state parameter is marked as coming from
// the shell rather than from the caller; stateful commands put it first.
SignatureParameter state() { return shell_supplied("state"); }

// --- shared builders of the repeated shapes --------------------------------------

/// One string argument and no value.
void string_arg_signature(SignatureList& list, std::string name, std::string docs, std::string arg_name,
                          bool uses_state) {
  // uses_state chooses whether state leads the arguments; e.g. open_ms_settings with false gets
  // just (uri), while gamepad_add_mapping with true gets (state, mapping).
  list.add_unit(std::move(name), std::move(docs),
                uses_state ? collect_signature_args({state(), argument(std::move(arg_name), string())})
                           : collect_signature_args({argument(std::move(arg_name), string())}));
}

/// A controller id, two strengths and a duration, and no value.
void rumble_signature(SignatureList& list, std::string name, std::string first, std::string second) {
  // Both rumble commands pass empty docs and differ only in the names of the two u16 strengths:
  // low/high for gamepad_rumble, left/right for gamepad_rumble_triggers. Argument order is state,
  // id, first, second, duration_ms.
  list.add_unit(std::move(name), {},
                collect_signature_args({state(), argument("id", u32()), argument(std::move(first), u16()),
                                        argument(std::move(second), u16()), argument("duration_ms", u32())}));
}

/// The selected history ids and a destination path, and no value.
void export_signature(SignatureList& list, std::string name, std::string docs) {
  // Takes no state: the three history export formats share just a list of string ids and a string
  // path.
  list.add_unit(std::move(name), std::move(docs),
                collect_signature_args({argument("ids", list_of(string())), argument("path", string())}));
}

// --- the areas, in collection order ------------------------------------------------

void core_signatures(SignatureList& list) {
  // Taken once so every register call in this area adds to the collection the list holds.
  TypeCollection& types = list.types();
  list.add_valued("get_settings", doc({"Return the current (in-memory) settings."}), collect_signature_args({state()}),
                  register_settings(types));
  // register_settings is called for both the settings argument and the result, and a second
  // shell-supplied parameter, app, comes before state.
  list.add_valued("save_settings",
                  doc({"Validate, persist to disk, update the in-memory copy, and reconcile the",
                       "\"start with Windows\" registry entry so the toggle takes effect immediately",
                       "(SOT §9). Returns the settings actually stored so the UI can resynchronise."}),
                  collect_signature_args({shell_supplied("app"), state(), argument("settings", register_settings(types))}),
                  register_settings(types));
  // A command with no arguments passes an empty initializer instead of collect_signature_args;
  // get_app_info has neither state nor caller arguments.
  list.add_valued("get_app_info",
                  doc({"Gather app + environment information. All values are read from the running",
                       "system; nothing is invented (SOT §0)."}),
                  {}, register_app_info(types));
  list.add_unit("open_logs_folder", doc({"Open the application's log folder in Windows Explorer."}), {});
  string_arg_signature(list, "open_ms_settings",
                       doc({"Open an allowlisted Windows `ms-settings:` page (SOT §11). Used by the",
                            "microphone tester to send the user straight to the microphone-privacy page",
                            "when capture is blocked. Any URI not in [`ALLOWED_MS_SETTINGS`] is rejected."}),
                       "uri", /*uses_state=*/false);
  // Like get_settings, reset_all_data takes only state and returns the settings type.
  list.add_valued("reset_all_data",
                  doc({"Delete all persisted Morlinex data (settings, history, logs) and reset",
                       "settings to defaults. Invoked only from the Settings page behind an explicit",
                       "confirmation (SOT §9). Returns the freshly written default settings."}),
                  collect_signature_args({state()}), register_settings(types));
}

void gamepad_signatures(SignatureList& list) {
  TypeCollection& types = list.types();
  // The channel argument's type comes from the gamepad module's channel helper and is registered
  // into the same collection.
  list.add_unit("gamepad_init",
                doc({"Install the streaming channel. Called once when the app shell mounts so the",
                     "device list (and title-bar count) stays live app-wide; frames only flow",
                     "after [`gamepad_subscribe`]."}),
                collect_signature_args({state(), argument("channel", gamepad::gamepad_stream_channel_type(types))}));
  list.add_unit("gamepad_subscribe", doc({"Start streaming coalesced frames + events (gamepad page mounted)."}),
                collect_signature_args({state()}));
  list.add_unit("gamepad_unsubscribe", doc({"Stop streaming frames (gamepad page unmounted)."}),
                collect_signature_args({state()}));
  list.add_valued("gamepad_list", doc({"Snapshot of connected controllers."}), collect_signature_args({state()}),
                  list_of(gamepad::register_controller_info(types)));
  // id is a nullable u32 so the caller can pass null to stop sampling; window_secs is a u8.
  list.add_unit("gamepad_select_polling_device",
                doc({"Choose which device the polling analysis samples (`None` to stop sampling)."}),
                collect_signature_args({state(), argument("id", nullable(u32())), argument("window_secs", u8())}));
  // The stats come back nullable, so an answer with no statistics is an empty value rather than an
  // error.
  list.add_valued("gamepad_polling_stats", doc({"Latest polling statistics for `id`, if it is the selected device."}),
                  collect_signature_args({state(), argument("id", u32())}),
                  nullable(gamepad::register_polling_stats(types)));
  rumble_signature(list, "gamepad_rumble", "low", "high");
  rumble_signature(list, "gamepad_rumble_triggers", "left", "right");
  // stop_rumble, set_led, set_player_index and set_sensors carry empty docs and start with state
  // and the u32 controller id.
  list.add_unit("gamepad_stop_rumble", {}, collect_signature_args({state(), argument("id", u32())}));
  list.add_unit("gamepad_set_led", {},
                collect_signature_args(
                    {state(), argument("id", u32()), argument("r", u8()), argument("g", u8()), argument("b", u8())}));
  list.add_unit("gamepad_set_player_index", {},
                collect_signature_args({state(), argument("id", u32()), argument("index", u16())}));
  list.add_unit("gamepad_set_sensors", {},
                collect_signature_args({state(), argument("id", u32()), argument("enabled", boolean())}));
  string_arg_signature(list, "gamepad_add_mapping", doc({"Add an SDL mapping string produced by the Raw-view mapping wizard."}),
                       "mapping", /*uses_state=*/true);
  // The analysis commands take no state and work only on the samples passed in; both stick
  // analyses take the same stick-sample list but return different types.
  list.add_valued("gamepad_analyze_drift",
                  doc({"Drift & deadzone analysis of captured resting-stick samples (SOT §5.3)."}),
                  collect_signature_args({argument("samples", list_of(gamepad::register_stick_sample(types)))}),
                  gamepad::register_stick_drift(types));
  list.add_valued("gamepad_analyze_circularity",
                  doc({"Circularity analysis of captured edge-rotation samples (SOT §5.3)."}),
                  collect_signature_args({argument("samples", list_of(gamepad::register_stick_sample(types)))}),
                  gamepad::register_circularity(types));
  // The trigger analysis takes a plain list of f32 values rather than a registered sample type.
  list.add_valued("gamepad_analyze_trigger_range",
                  doc({"Trigger-range analysis of captured trigger samples in 0..1 (SOT §5.3)."}),
                  collect_signature_args({argument("samples", list_of(f32()))}), gamepad::register_trigger_range(types));
  // threshold_ms is a nullable f64, and the result is a list of strings with no registered type.
  list.add_valued("gamepad_detect_stuck",
                  doc({"Stuck-button detection: returns the ids of buttons held longer than",
                       "`threshold_ms` (SOT §5.3)."}),
                  collect_signature_args({argument("holds", list_of(gamepad::register_button_hold(types))),
                                          argument("threshold_ms", nullable(f64()))}),
                  list_of(string()));
}

void gpu_signatures(SignatureList& list) {
  TypeCollection& types = list.types();
  // Both enumeration commands take no arguments and return lists of registered types.
  list.add_valued("gpu_list_adapters",
                  doc({"Enumerate every DXGI adapter with driver, memory and feature-level details."}), {},
                  list_of(gpu::register_adapter_info(types)));
  list.add_valued("gpu_list_displays",
                  doc({"Enumerate every attached display with resolution, refresh, HDR and the", "driving adapter."}),
                  {}, list_of(gpu::register_display_info(types)));
  // Arguments are state, then the sample channel, then the sampler options; the command answers
  // null.
  list.add_unit("gpu_start_telemetry",
                doc({"Start the 4 Hz telemetry sampler, streaming [`TelemetrySample`]s over",
                     "`on_sample`. Any previous sampler is stopped first."}),
                collect_signature_args({state(), argument("on_sample", gpu::telemetry_sample_channel_type(types)),
                                        argument("options", gpu::register_sampler_options(types))}));
  list.add_unit("gpu_stop_telemetry", doc({"Stop the telemetry sampler if one is running (idempotent)."}),
                collect_signature_args({state()}));
  // The two compute commands take no state and work only on the numbers passed in.
  list.add_valued("gpu_compute_results",
                  doc({"Compute benchmark statistics from the raw per-frame times (ms) measured in",
                       "the webview, excluding the first `warmup_secs` (SOT §6.2)."}),
                  collect_signature_args({argument("frame_times_ms", list_of(f64())), argument("warmup_secs", f64())}),
                  gpu::register_bench_results(types));
  // The score is a nullable i32 rather than a registered type.
  list.add_valued("gpu_compute_score",
                  doc({"Compute the deterministic benchmark score (SOT §6.2). Custom load levels are",
                       "unscored and return `None`."}),
                  collect_signature_args({argument("avg_fps", f64()), argument("rendered_pixels", f64()),
                                          argument("scene", gpu::register_scene(types)),
                                          argument("load_is_custom", boolean())}),
                  nullable(i32()));
}

void audio_signatures(SignatureList& list) {
  TypeCollection& types = list.types();
  list.add_valued("list_audio_devices", doc({"Enumerate every capture and render endpoint (SOT §7.1)."}), {},
                  audio::register_audio_devices(types));
  // Argument order is state, device_id, mode, fft_size, channel; unlike the other start commands
  // it returns a value, the capture status type.
  list.add_valued("start_capture", doc({"Begin live capture and stream [`AudioFrame`]s to `channel` (SOT §7.2)."}),
                  collect_signature_args({state(), argument("device_id", string()),
                                          argument("mode", audio::register_capture_mode(types)),
                                          argument("fft_size", u32()),
                                          argument("channel", audio::audio_frame_channel_type(types))}),
                  audio::register_capture_status(types));
  list.add_unit("stop_capture", doc({"Stop live capture (SOT §3 — clean shutdown)."}), collect_signature_args({state()}));
  // Uses a ready-made optional type from the audio module, while take_capture_error below wraps a
  // string with nullable.
  list.add_valued("capture_status", doc({"Current capture status, or `None` when idle."}),
                  collect_signature_args({state()}), audio::capture_status_option_type(types));
  list.add_unit("reset_clip_counter", doc({"Reset the per-channel clip counters (SOT §7.2)."}),
                collect_signature_args({state()}));
  list.add_valued("take_capture_error",
                  doc({"Poll for a fatal stream error (e.g. the device was unplugged, SOT §7.1)."}),
                  collect_signature_args({state()}), nullable(string()));
  // The three test commands take state and a length in seconds as f32; run_voice_snr adds the
  // noise floor as a second f32.
  list.add_valued("run_noise_floor", doc({"Noise-floor test: A-weighted RMS floor + mains-hum detection (SOT §7.3)."}),
                  collect_signature_args({state(), argument("seconds", f32())}),
                  audio::register_noise_floor_result(types));
  list.add_valued("run_voice_snr",
                  doc({"Voice level & SNR test (SOT §7.3). `noise_floor_dbfs` comes from a prior", "noise-floor run."}),
                  collect_signature_args({state(), argument("seconds", f32()), argument("noise_floor_dbfs", f32())}),
                  audio::register_voice_snr_result(types));
  list.add_valued("run_channel_check", doc({"Stereo channel / polarity check (SOT §7.3)."}),
                  collect_signature_args({state(), argument("seconds", f32())}),
                  audio::register_channel_check_result(types));
  // start_recording answers null, while stop_recording below returns the recording summary type.
  list.add_unit("start_recording", doc({"Begin recording up to `max_seconds` (<= 10 min, SOT §7.4)."}),
                collect_signature_args({state(), argument("max_seconds", f32())}));
  list.add_valued("stop_recording", doc({"Stop recording and return its summary; audio stays in memory for export."}),
                  collect_signature_args({state()}), audio::register_recording_summary(types));
  // Returns a plain boolean inside the result, with no registered type.
  list.add_valued("is_recording", doc({"Is a recording currently in progress?"}), collect_signature_args({state()}),
                  boolean());
  // The three commands built with string_arg_signature here all use state, then one string: path,
  // path and output_id.
  string_arg_signature(list, "export_recording_wav",
                       doc({"Export the last recording as a 32-bit float WAV to `path` (chosen via the",
                            "native Save dialog, SOT §7.4)."}),
                       "path", /*uses_state=*/true);
  string_arg_signature(list, "export_recording_flac", doc({"Export the last recording as 24-bit FLAC to `path`."}),
                       "path", /*uses_state=*/true);
  string_arg_signature(list, "play_recording", doc({"Play the last recording through `output_id` (SOT §7.4)."}),
                       "output_id", /*uses_state=*/true);
  list.add_unit("stop_playback", doc({"Stop clip playback."}), collect_signature_args({state()}));
  // Arguments are state, output_id, delay_ms as u32 and volume as f32.
  list.add_unit("start_monitor", doc({"Start monitoring (hear yourself) with a delay and volume (SOT §7.4)."}),
                collect_signature_args({state(), argument("output_id", string()), argument("delay_ms", u32()),
                                        argument("volume", f32())}));
  list.add_unit("stop_monitor", doc({"Stop monitoring."}), collect_signature_args({state()}));
  list.add_valued("run_frequency_sweep",
                  doc({"Frequency-response sweep (SOT §7.3, optional). Plays a log sweep through the",
                       "output while capturing, then plots the captured magnitude."}),
                  collect_signature_args({state(), argument("output_id", string()), argument("seconds", f32())}),
                  audio::register_sweep_result(types));
  list.add_valued("run_round_trip_latency",
                  doc({"Round-trip latency via click cross-correlation (SOT §7.3, optional)."}),
                  collect_signature_args({state(), argument("output_id", string())}),
                  audio::register_latency_result(types));
}

void history_signatures(SignatureList& list) {
  TypeCollection& types = list.types();
  // Calls add directly with the history module's own result types instead of add_valued, so
  // result_type is not applied to history_save, history_list and history_get.
  list.add("history_save",
           doc({"Save a new result, filling identity/version fields server-side. Returns the",
                "stored entry (SOT §8). Any pruning to the 2,000-entry cap is logged; the UI",
                "surfaces the cap from the resulting list length."}),
           collect_signature_args({argument("entry", history::register_new_history_entry(types))}),
           history::history_entry_result_type(types));
  list.add("history_list", doc({"Every saved result, newest-first (SOT §8)."}), {},
           history::history_entry_vec_result_type(types));
  list.add("history_get", doc({"One saved result by id."}), collect_signature_args({argument("id", string())}),
           history::history_entry_result_type(types));
  // history_delete takes no state; its only argument is the string id.
  string_arg_signature(list, "history_delete", doc({"Delete one saved result (SOT §8 — behind a UI confirm)."}), "id",
                       /*uses_state=*/false);
  // history_clear takes no arguments and answers null.
  list.add_unit("history_clear", doc({"Delete every saved result."}), {});
  export_signature(list, "history_export_json", doc({"Export the selected results as pretty JSON to `path` (SOT §8)."}));
  export_signature(list, "history_export_csv", doc({"Export the selected results as CSV to `path` (SOT §8)."}));
  export_signature(list, "history_export_html",
                   doc({"Export the selected results as a self-contained, printable HTML report to",
                        "`path` (SOT §8)."}));
}

}  // namespace

// The order of these five calls fixes the order of the returned signatures.
std::vector<CommandSignature> command_signatures(TypeCollection& types) {
  SignatureList list(types);
  core_signatures(list);
  gamepad_signatures(list);
  gpu_signatures(list);
  audio_signatures(list);
  history_signatures(list);
  return list.take();
}

}  // namespace morlinex::bindings
