// The audio tester's commands: the endpoint listing, the capture and its level tests.

#include "audio/endpoints/endpoints.h"
#include "audio/engine/engine.h"
#include "audio/engine/test_capture.h"
#include "audio/measure/level_tests.h"
#include "dispatch/arguments.h"
#include "state/app_state.h"

namespace morlinex {

namespace {

using audio::model::AudioFrame;

// --- endpoint listing ---
void list_audio_devices(CommandContext& context, shell::Invocation& invocation) {
  answer(invocation, audio::list_audio_devices(*context.platform.core_audio));
}

// --- capture ---

void start_capture(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  const Arguments args(invocation);
  ARG_OR_REJECT(invocation, device_id, args.required<json::read_string>("deviceId"));
  ARG_OR_REJECT(invocation, mode, args.required<audio::model::deserialize_capture_mode>("mode"));
  ARG_OR_REJECT(invocation, fft_size, args.required<json::read_u32>("fftSize"));
  ARG_OR_REJECT(invocation, channel, args.channel<AudioFrame>(context.shell, "channel"));
  platform::AudioDevices* devices = context.platform.audio_devices.get();
  if (devices == nullptr) {
    return answer(invocation, AppResult<audio::model::CaptureStatus>(
                                  std::unexpected(make_app_error(ErrorCode::Device, "no capture device is available"))));
  }
  answer(invocation,
         audio::spawn_capture_engine(state.engine, *devices, std::move(device_id), mode, fft_size, std::move(channel)));
}

void stop_capture(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
  audio::stop_capture(state.engine);
  answer(invocation, AppResult<void>{});
}

void capture_status(CommandContext& context, shell::Invocation& invocation) {
  STATE_OR_REJECT(context, invocation, state);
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

AppResult<audio::model::NoiseFloorResult> noise_floor(AppState& state, float seconds) {
  TRY(audio::check_test_duration(seconds, audio::level_test_max_secs));
  const audio::TestCapture captured = TRY(audio::capture_for_test(state.engine, seconds));
  return audio::measure_noise_floor(captured.samples, captured.sample_rate, captured.channels, seconds);
}

AppResult<audio::model::VoiceSnrResult> voice_snr(AppState& state, float seconds, float noise_floor_dbfs) {
  TRY(audio::check_test_duration(seconds, audio::level_test_max_secs));
  const audio::TestCapture captured = TRY(audio::capture_for_test(state.engine, seconds));
  return audio::measure_voice_snr(captured.samples, captured.channels, noise_floor_dbfs);
}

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
};

}  // namespace

std::span<const CommandEntry> audio_commands() { return entries; }

}  // namespace morlinex
