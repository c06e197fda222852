// The gamepad tester's commands: requests to the gamepad service, the readers of the
// snapshot it keeps, and the stick, trigger and button analyses.
//
// The request commands check nothing beyond each argument's type: a window of 0 s, a
// zero duration, an id of no connected controller and an empty mapping all go to the
// service unchanged, which decides what they mean.

#include "dispatch/arguments.h"
#include "gamepad/analysis.h"
#include "gamepad/service.h"
#include "state/app_state.h"

namespace morlinex {

namespace {

using gamepad::GamepadCommand;
using json::read_bool;
using json::read_string;
using json::read_u16;
using json::read_u32;
using json::read_u8;

void forward(shell::Invocation& invocation, const AppState& state, GamepadCommand command) {
  answer(invocation, gamepad::send_gamepad_command(state.gamepad_tx, std::move(command)));
}

// --- requests ------------------------------------------------------------------------------

/// Install the streaming channel. Called once when the app shell mounts so the
/// device list (and title-bar count) stays live app-wide; frames only flow
/// after [`gamepad_subscribe`].
void gamepad_init(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, channel, Arguments(invocation).channel<gamepad::GamepadStream>(context.shell, "channel"));
  forward(invocation, state, GamepadCommand{GamepadCommand::Init{std::move(channel)}});
}

/// Start streaming coalesced frames + events (gamepad page mounted).
void gamepad_subscribe(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  forward(invocation, state, GamepadCommand{GamepadCommand::Subscribe{}});
}

/// Stop streaming frames (gamepad page unmounted).
void gamepad_unsubscribe(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  forward(invocation, state, GamepadCommand{GamepadCommand::Unsubscribe{}});
}

/// Choose which device the polling analysis samples (`None` to stop sampling).
void gamepad_select_polling_device(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, id, args.optional<read_u32>("id"));
  ARG_OR_REJECT(invocation, window_secs, args.required<read_u8>("windowSecs"));
  forward(invocation, state, GamepadCommand{GamepadCommand::SelectPollingDevice{id, window_secs}});
}

void gamepad_rumble(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, id, args.required<read_u32>("id"));
  ARG_OR_REJECT(invocation, low, args.required<read_u16>("low"));
  ARG_OR_REJECT(invocation, high, args.required<read_u16>("high"));
  ARG_OR_REJECT(invocation, duration_ms, args.required<read_u32>("durationMs"));
  forward(invocation, state, GamepadCommand{GamepadCommand::Rumble{id, low, high, duration_ms}});
}

void gamepad_rumble_triggers(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, id, args.required<read_u32>("id"));
  ARG_OR_REJECT(invocation, left, args.required<read_u16>("left"));
  ARG_OR_REJECT(invocation, right, args.required<read_u16>("right"));
  ARG_OR_REJECT(invocation, duration_ms, args.required<read_u32>("durationMs"));
  forward(invocation, state, GamepadCommand{GamepadCommand::RumbleTriggers{id, left, right, duration_ms}});
}

void gamepad_stop_rumble(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, id, Arguments(invocation).required<read_u32>("id"));
  forward(invocation, state, GamepadCommand{GamepadCommand::StopRumble{id}});
}

void gamepad_set_led(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, id, args.required<read_u32>("id"));
  ARG_OR_REJECT(invocation, r, args.required<read_u8>("r"));
  ARG_OR_REJECT(invocation, g, args.required<read_u8>("g"));
  ARG_OR_REJECT(invocation, b, args.required<read_u8>("b"));
  forward(invocation, state, GamepadCommand{GamepadCommand::SetLed{id, r, g, b}});
}

void gamepad_set_player_index(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, id, args.required<read_u32>("id"));
  ARG_OR_REJECT(invocation, index, args.required<read_u16>("index"));
  forward(invocation, state, GamepadCommand{GamepadCommand::SetPlayerIndex{id, index}});
}

void gamepad_set_sensors(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, id, args.required<read_u32>("id"));
  ARG_OR_REJECT(invocation, enabled, args.required<read_bool>("enabled"));
  forward(invocation, state, GamepadCommand{GamepadCommand::SetSensors{id, enabled}});
}

/// Add an SDL mapping string produced by the Raw-view mapping wizard.
void gamepad_add_mapping(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, mapping, Arguments(invocation).required<read_string>("mapping"));
  answer(invocation, gamepad::add_controller_mapping(state.gamepad_tx, std::move(mapping)));
}

// --- the service's snapshot --------------------------------------------------------------------

/// Snapshot of connected controllers.
void gamepad_list(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  answer_value(invocation, state.gamepad->devices());
}

/// Latest polling statistics for `id`, if it is the selected device.
void gamepad_polling_stats(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, id, Arguments(invocation).required<read_u32>("id"));
  answer_value(invocation, state.gamepad->polling_stats_for(id));
}

// --- analyses ---------------------------------------------------------------------------------------

/// Drift & deadzone analysis of captured resting-stick samples (SOT §5.3).
void gamepad_analyze_drift(CommandContext&, shell::Invocation& invocation) {
  ARG_OR_REJECT(invocation, samples,
                Arguments(invocation).required<json::read_list<gamepad::read_stick_sample>>("samples"));
  answer_value(invocation, gamepad::analyze_drift(samples));
}

/// Circularity analysis of captured edge-rotation samples (SOT §5.3).
void gamepad_analyze_circularity(CommandContext&, shell::Invocation& invocation) {
  ARG_OR_REJECT(invocation, samples,
                Arguments(invocation).required<json::read_list<gamepad::read_stick_sample>>("samples"));
  answer_value(invocation, gamepad::analyze_circularity(samples));
}

/// Trigger-range analysis of captured trigger samples in 0..1 (SOT §5.3).
void gamepad_analyze_trigger_range(CommandContext&, shell::Invocation& invocation) {
  ARG_OR_REJECT(invocation, samples,
                Arguments(invocation).required<json::read_list<json::read_f32>>("samples"));
  answer_value(invocation, gamepad::analyze_trigger_range(samples));
}

/// Stuck-button detection: returns the ids of buttons held longer than
/// `threshold_ms` (SOT §5.3).
void gamepad_detect_stuck(CommandContext&, shell::Invocation& invocation) {
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, holds, args.required<json::read_list<gamepad::read_button_hold>>("holds"));
  ARG_OR_REJECT(invocation, threshold_ms, args.optional<json::read_f64>("thresholdMs"));
  answer_value(invocation, gamepad::detect_stuck_buttons(holds, threshold_ms));
}

constexpr CommandEntry entries[] = {
    {"gamepad_init", &gamepad_init},
    {"gamepad_subscribe", &gamepad_subscribe},
    {"gamepad_unsubscribe", &gamepad_unsubscribe},
    {"gamepad_list", &gamepad_list},
    {"gamepad_select_polling_device", &gamepad_select_polling_device},
    {"gamepad_polling_stats", &gamepad_polling_stats},
    {"gamepad_rumble", &gamepad_rumble},
    {"gamepad_rumble_triggers", &gamepad_rumble_triggers},
    {"gamepad_stop_rumble", &gamepad_stop_rumble},
    {"gamepad_set_led", &gamepad_set_led},
    {"gamepad_set_player_index", &gamepad_set_player_index},
    {"gamepad_set_sensors", &gamepad_set_sensors},
    {"gamepad_add_mapping", &gamepad_add_mapping},
    {"gamepad_analyze_drift", &gamepad_analyze_drift},
    {"gamepad_analyze_circularity", &gamepad_analyze_circularity},
    {"gamepad_analyze_trigger_range", &gamepad_analyze_trigger_range},
    {"gamepad_detect_stuck", &gamepad_detect_stuck},
};

}  // namespace

std::span<const CommandEntry> gamepad_commands() { return entries; }

}  // namespace morlinex
