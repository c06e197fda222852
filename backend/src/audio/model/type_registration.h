#pragma once
// How the audio tester's types look to the bindings.

#include "bindings/registry.h"

namespace morlinex::audio {

/// The list of single-precision samples or levels that several records share.
bindings::DataType f32_vec_type();

bindings::DataType register_capture_mode(bindings::TypeCollection& types);
bindings::DataType register_capture_status(bindings::TypeCollection& types);
/// The value of capture_status: the running capture's status, or null when idle.
bindings::DataType capture_status_option_type(bindings::TypeCollection& types);
bindings::DataType register_audio_frame(bindings::TypeCollection& types);
/// The `channel` argument of start_capture: a channel of AudioFrame.
bindings::DataType audio_frame_channel_type(bindings::TypeCollection& types);

bindings::DataType register_hum_result(bindings::TypeCollection& types);
bindings::DataType register_noise_floor_result(bindings::TypeCollection& types);
bindings::DataType register_snr_rating(bindings::TypeCollection& types);
bindings::DataType register_voice_snr_result(bindings::TypeCollection& types);
bindings::DataType register_channel_verdict(bindings::TypeCollection& types);
bindings::DataType register_channel_check_result(bindings::TypeCollection& types);
bindings::DataType register_sweep_result(bindings::TypeCollection& types);
bindings::DataType register_latency_result(bindings::TypeCollection& types);

bindings::DataType register_endpoint_direction(bindings::TypeCollection& types);
bindings::DataType register_form_factor(bindings::TypeCollection& types);
bindings::DataType register_device_state(bindings::TypeCollection& types);
bindings::DataType register_sample_type(bindings::TypeCollection& types);
bindings::DataType register_mix_format(bindings::TypeCollection& types);
bindings::DataType register_exclusive_format_support(bindings::TypeCollection& types);
bindings::DataType register_audio_device_info(bindings::TypeCollection& types);
bindings::DataType register_audio_devices(bindings::TypeCollection& types);

bindings::DataType register_recording_summary(bindings::TypeCollection& types);

}  // namespace morlinex::audio
