// The audio tester's commands: the endpoint listing, the capture and its level tests,
// the sweep and latency tests, recording, its exports and playback, and monitoring.

#include "audio/endpoints/endpoints.h"
#include "audio/engine/engine.h"
#include "audio/engine/test_capture.h"
#include "audio/measure/level_tests.h"
#include "audio/measure/loopback_tests.h"
#include "audio/recorder/export.h"
#include "audio/recorder/monitor.h"
#include "audio/recorder/playback.h"
#include "audio/recorder/recording.h"
#include "dispatch/arguments.h"
#include "state/app_state.h"

namespace morlinex {

namespace {

using audio::model::AudioFrame;

// --- endpoint listing ---
void list_audio_devices(CommandContext& context, shell::Invocation& invocation) {
  // Needs no app state: the listing reads Core Audio directly through the platform.
  answer(invocation, audio::list_audio_devices(*context.platform.core_audio));
}

// --- capture ---

void start_capture(CommandContext& context, shell::Invocation& invocation) {
  // The state is bound first, before any argument is read, as in the other stateful handlers.
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  // Arguments are read in this order, and the handler stops at the first one that cannot be read,
  // so a bad call touches no device.
  ARG_OR_REJECT(invocation, device_id, args.required<json::read_string>("deviceId"));
  ARG_OR_REJECT(invocation, mode, args.required<audio::model::deserialize_capture_mode>("mode"));
  ARG_OR_REJECT(invocation, fft_size, args.required<json::read_u32>("fftSize"));
  // Resolves the caller's channel argument into a typed channel of AudioFrame values, which is
  // later moved into the engine.
  ARG_OR_REJECT(invocation, channel, args.channel<AudioFrame>(context.shell, "channel"));
  platform::AudioDevices* devices = context.platform.audio_devices.get();
  // Without a device layer the answer is a Device error, typed as the CaptureStatus result the
  // success path returns.
  if (devices == nullptr) {
    return answer(invocation, AppResult<audio::model::CaptureStatus>(
                                  std::unexpected(make_app_error(ErrorCode::Device, "no capture device is available"))));
  }
  // device_id and channel are moved into the spawned engine, and the answer carries its
  // CaptureStatus or its error.
  answer(invocation,
         audio::spawn_capture_engine(state.engine, *devices, std::move(device_id), mode, fft_size, std::move(channel)));
}

void stop_capture(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  // stop_capture's outcome is not inspected, so the answer is success whenever the state is
  // available.
  audio::stop_capture(state.engine);
  answer(invocation, AppResult<void>{});
}

void capture_status(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  // capture_status gives a plain value rather than an AppResult here, hence answer_value.
  answer_value(invocation, audio::capture_status(state.engine));
}

void reset_clip_counter(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  audio::reset_clip_counter(state.engine);
  answer(invocation, AppResult<void>{});
}

void take_capture_error(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  answer_value(invocation, audio::take_capture_error(state.engine));
}

// Each level test checks the duration against level_test_max_secs before capture_for_test, so a
// bad value never starts a capture.
AppResult<audio::model::NoiseFloorResult> noise_floor(AppState& state, float seconds) {
  TRY(audio::check_test_duration(seconds, audio::level_test_max_secs));
  const audio::TestCapture captured = TRY(audio::capture_for_test(state.engine, seconds));
  return audio::measure_noise_floor(captured.samples, captured.sample_rate, captured.channels, seconds);
}

// The SNR is measured against the caller's noise floor rather than one measured here, and unlike
// noise_floor no sample rate is passed on.
AppResult<audio::model::VoiceSnrResult> voice_snr(AppState& state, float seconds, float noise_floor_dbfs) {
  TRY(audio::check_test_duration(seconds, audio::level_test_max_secs));
  const audio::TestCapture captured = TRY(audio::capture_for_test(state.engine, seconds));
  return audio::measure_voice_snr(captured.samples, captured.channels, noise_floor_dbfs);
}

// The per-channel check needs only the interleaved samples and their channel count.
AppResult<audio::model::ChannelCheckResult> channel_check(AppState& state, float seconds) {
  TRY(audio::check_test_duration(seconds, audio::level_test_max_secs));
  const audio::TestCapture captured = TRY(audio::capture_for_test(state.engine, seconds));
  return audio::check_channels(captured.samples, captured.channels);
}

void run_noise_floor(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, seconds, Arguments(invocation).required<json::read_f32>("seconds"));
  answer(invocation, noise_floor(state, seconds));
}

void run_voice_snr(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, seconds, args.required<json::read_f32>("seconds"));
  ARG_OR_REJECT(invocation, noise_floor_dbfs, args.required<json::read_f32>("noiseFloorDbfs"));
  answer(invocation, voice_snr(state, seconds, noise_floor_dbfs));
}

void run_channel_check(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, seconds, Arguments(invocation).required<json::read_f32>("seconds"));
  answer(invocation, channel_check(state, seconds));
}

// --- sweep and latency ---

/// The device layer, or the failure a command gives without one.
AppResult<platform::AudioDevices*> audio_devices(CommandContext& context, std::string_view missing) {
  // missing is the error text, so each caller words its own failure.
  platform::AudioDevices* devices = context.platform.audio_devices.get();
  if (devices == nullptr) return std::unexpected(make_app_error(ErrorCode::Device, missing));
  return devices;
}

// Shared by the sweep, latency and playback paths, which all need an output device; the monitor
// passes its own message.
constexpr std::string_view no_output_device = "no output device is available";

AppResult<audio::model::SweepResult> frequency_sweep(CommandContext& context, AppState& state, std::string output_id,
                                                     float seconds) {
  // TRY returns the Device error from audio_devices before the engine is touched.
  platform::AudioDevices* devices = TRY(audio_devices(context, no_output_device));
  return audio::run_frequency_sweep(state.engine, *devices, std::move(output_id), seconds);
}

AppResult<audio::model::LatencyResult> round_trip_latency(CommandContext& context, AppState& state,
                                                          std::string output_id) {
  platform::AudioDevices* devices = TRY(audio_devices(context, no_output_device));
  // The latency run takes no duration, only the output endpoint.
  return audio::run_round_trip_latency(state.engine, *devices, std::move(output_id));
}

void run_frequency_sweep(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, output_id, args.required<json::read_string>("outputId"));
  ARG_OR_REJECT(invocation, seconds, args.required<json::read_f32>("seconds"));
  answer(invocation, frequency_sweep(context, state, std::move(output_id), seconds));
}

void run_round_trip_latency(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, output_id, Arguments(invocation).required<json::read_string>("outputId"));
  answer(invocation, round_trip_latency(context, state, std::move(output_id)));
}

// --- recording ---

void start_recording(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, max_seconds, Arguments(invocation).required<json::read_f32>("maxSeconds"));
  // max_seconds is passed to the recorder as read.
  answer(invocation, audio::recorder::start_recording(state.engine, max_seconds));
}

void stop_recording(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  // stop_recording receives state.recording, the slot that export_recording and play later read
  // the take from.
  answer(invocation, audio::recorder::stop_recording(state.engine, state.recording));
}

void is_recording(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  answer_value(invocation, audio::recorder::is_recording(state.engine));
}

/// Builds the file from the last recording under its lock, then writes it without.
template <auto Build>
AppResult<void> export_recording(CommandContext& context, AppState& state, std::string_view path) {
  // bytes is declared outside the block so the encoded file outlives the lock.
  std::string bytes;
  {
    // The lock is held while Build reads the take's samples, so the take cannot be replaced
    // mid-encode.
    std::scoped_lock lock(state.recording.lock);
    // No take yet gives InvalidInput rather than a Device error.
    if (!state.recording.recording) {
      return std::unexpected(make_app_error(ErrorCode::InvalidInput, "record something before exporting"));
    }
    const audio::recorder::Recording& take = *state.recording.recording;
    // A failing encoder returns from inside the block; the scoped_lock still unlocks on that
    // return.
    bytes = TRY(Build(take.samples, take.channels, take.sample_rate));
  }
  // The file is written after the lock is released, so disk I/O never holds it.
  return audio::recorder::write_export_file(*context.platform.files, path, bytes);
}

void export_recording_wav(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, path, Arguments(invocation).required<json::read_string>("path"));
  // The encoder is picked at compile time as the template argument, and WAV and FLAC share the
  // rest of the path.
  answer(invocation, export_recording<audio::recorder::build_wav_file>(context, state, path));
}

void export_recording_flac(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, path, Arguments(invocation).required<json::read_string>("path"));
  answer(invocation, export_recording<audio::recorder::build_flac_file>(context, state, path));
}

// --- playback ---

AppResult<void> play(CommandContext& context, AppState& state, std::string output_id) {
  platform::AudioDevices* devices = TRY(audio_devices(context, no_output_device));
  // Playback reads the last take from state.recording and runs in state.player, the worker that
  // stop_playback stops.
  return audio::recorder::play_recording(state.recording, state.player, *devices, std::move(output_id));
}

void play_recording(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  ARG_OR_REJECT(invocation, output_id, Arguments(invocation).required<json::read_string>("outputId"));
  answer(invocation, play(context, state, std::move(output_id)));
}

void stop_playback(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  // stop_worker is shared with monitoring; its outcome is not inspected, so the answer is success
  // whenever the state is available.
  audio::recorder::stop_worker(state.player);
  answer(invocation, AppResult<void>{});
}

// --- monitoring ---

AppResult<void> monitor(CommandContext& context, AppState& state, std::string output_id, std::uint32_t delay_ms,
                        float volume) {
  // The delay is checked before the device lookup, so a bad delay fails with its own error even
  // with no device layer.
  TRY(audio::recorder::check_monitor_delay(delay_ms));
  platform::AudioDevices* devices = TRY(audio_devices(context, "no capture device is available"));
  // state.monitor holds the monitor's worker, which stop_monitor later stops.
  return audio::recorder::spawn_monitor(state.engine, state.monitor, *devices, std::move(output_id), delay_ms, volume);
}

void start_monitor(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, output_id, args.required<json::read_string>("outputId"));
  ARG_OR_REJECT(invocation, delay_ms, args.required<json::read_u32>("delayMs"));
  ARG_OR_REJECT(invocation, volume, args.required<json::read_f32>("volume"));
  answer(invocation, monitor(context, state, std::move(output_id), delay_ms, volume));
}

void stop_monitor(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  // The same stop_worker as playback, aimed at state.monitor.
  audio::recorder::stop_worker(state.monitor);
  answer(invocation, AppResult<void>{});
}

// Each command string matches its handler's name one for one.
constexpr CommandEntry entries[] = {
    {"list_audio_devices", &list_audio_devices},
    {"start_capture", &start_capture},
    {"stop_capture", &stop_capture},
    {"capture_status", &capture_status},
    {"reset_clip_counter", &reset_clip_counter},
    {"take_capture_error", &take_capture_error},
    {"run_noise_floor", &run_noise_floor},
    {"run_voice_snr", &run_voice_snr},
    {"run_channel_check", &run_channel_check},
    {"start_recording", &start_recording},
    {"stop_recording", &stop_recording},
    {"is_recording", &is_recording},
    {"export_recording_wav", &export_recording_wav},
    {"export_recording_flac", &export_recording_flac},
    {"play_recording", &play_recording},
    {"stop_playback", &stop_playback},
    {"start_monitor", &start_monitor},
    {"stop_monitor", &stop_monitor},
    {"run_frequency_sweep", &run_frequency_sweep},
    {"run_round_trip_latency", &run_round_trip_latency},
};

}  // namespace

// The span views a namespace-scope constexpr array, so it stays valid for the program's life.
std::span<const CommandEntry> audio_commands() { return entries; }

}  // namespace morlinex
