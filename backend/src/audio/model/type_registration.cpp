/*
 * Describes the audio tester's data types to the bindings layer. Each register_ function asks a
 * TypeCollection to define one named record or enumeration under the audio_model path, passing a
 * builder lambda that returns the shape with its doc lines, rename attributes and fields. A record
 * that contains another named type calls that type's register_ function from inside its builder,
 * using the collection it was given, so registering an outer type such as AudioDevices also
 * reaches every type nested in it. Field names are written in snake_case and renamed wherever
 * camel_case() is applied. f32_vec_type, capture_status_option_type and audio_frame_channel_type
 * build unnamed list, nullable and channel shapes around these.
 */
#include "audio/model/type_registration.h"

namespace morlinex::audio {

using namespace bindings;

namespace {
// The module path that every define call in this file passes along with the type's own name.
constexpr std::string_view audio_model = "morlinex_lib::audio::model";

// Rename rule for a type's members: on a record it turns "a_weighted_dbfs" into "aWeightedDbfs",
// the key tests.cpp writes for NoiseFloorResult.
Attributes camel_case() { return rename_all(RenameRule::CamelCase); }
}  // namespace

// An unnamed list of f32, built afresh on each call rather than defined in the collection, so
// records that use it get it inline.
DataType f32_vec_type() { return list_of(f32()); }

// --- capture --------------------------------------------------------------------

DataType register_capture_mode(TypeCollection& types) {
  // Leaf types ignore the builder's collection argument because they reference no other named
  // type.
  return types.define(audio_model, "CaptureMode", [](TypeCollection&) {
    return enumeration(doc({"Shared vs exclusive capture (SOT §7.1)."}), camel_case(),
                       {unit_variant("Shared"), unit_variant("Exclusive")});
  });
}

DataType register_capture_status(TypeCollection& types) {
  // The builder takes the collection so it can register CaptureMode for the mode field; nested
  // types are reached this way, from inside the outer type's builder.
  return types.define(audio_model, "CaptureStatus", [](TypeCollection& types) {
    return record(doc({"Snapshot of the active capture stream."}), camel_case(),
                  {
                      field("device_id", string()),
                      field("device_name", string()),
                      field("sample_rate", u32()),
                      field("channels", u16()),
                      field("bit_depth", u16()),
                      field("mode", register_capture_mode(types)),
                  });
  });
}

DataType capture_status_option_type(TypeCollection& types) { return nullable(register_capture_status(types)); }

DataType register_audio_frame(TypeCollection& types) {
  return types.define(audio_model, "AudioFrame", [](TypeCollection&) {
    // The type fixes no list length: the per-channel lists, the waveform and the spectrum are
    // plain lists, and the lengths their docs name are not enforced here.
    return record(
        doc({"One live analysis frame, streamed to the UI at 60 Hz over the shell's",
             "streaming channel (SOT §3)."}),
        camel_case(),
        {
            field("seq", u32()),
            field("sample_rate", u32()),
            field("channels", u16()),
            field("peak_db", f32_vec_type(), doc({"Per-channel instantaneous peak, dBFS."})),
            field("rms_db", f32_vec_type(), doc({"Per-channel RMS, dBFS."})),
            field("clipped", list_of(u32()), doc({"Per-channel cumulative clip count since the last reset."})),
            field("dc_offset", f32_vec_type(), doc({"Per-channel DC offset as a fraction of full scale (×100 for %)."})),
            field("dominant_hz", f32(), doc({"Dominant frequency of the mono mix, Hz."})),
            field("waveform", f32_vec_type(), doc({"`WAVEFORM_POINTS` values = min/max envelope pairs of the mono mix."})),
            field("spectrum", f32_vec_type(), doc({"`SPECTRUM_POINTS` log-binned dBFS values, 20 Hz–Nyquist."})),
        });
  });
}

// AudioFrame is defined through register_audio_frame before channel_of wraps it, so the channel
// carries the named record.
DataType audio_frame_channel_type(TypeCollection& types) { return channel_of(register_audio_frame(types)); }

// --- level tests ----------------------------------------------------------------

DataType register_hum_result(TypeCollection& types) {
  return types.define(audio_model, "HumResult", [](TypeCollection&) {
    return record(doc({"Mains-hum sub-result of the noise-floor test."}), camel_case(),
                  {field("detected", boolean()), field("mains_hz", f32()), field("excess_db", f32())});
  });
}

DataType register_noise_floor_result(TypeCollection& types) {
  // hum is registered from inside this builder, so defining NoiseFloorResult also defines
  // HumResult; with camel_case its key is "hum", as tests.cpp writes.
  return types.define(audio_model, "NoiseFloorResult", [](TypeCollection& types) {
    return record(doc({"Noise-floor test result (SOT §7.3)."}), camel_case(),
                  {
                      field("a_weighted_dbfs", f32()),
                      field("broadband_dbfs", f32()),
                      field("hum", register_hum_result(types)),
                      field("duration_secs", f32()),
                  });
  });
}

DataType register_snr_rating(TypeCollection& types) {
  // no_attributes leaves the variant names as written, matching snr_rating_wire_names in
  // tests.cpp, whereas CaptureMode above takes camel_case.
  return types.define(audio_model, "SnrRating", [](TypeCollection&) {
    return enumeration(doc({"SNR quality bands (SOT §7.3)."}), no_attributes(),
                       {unit_variant("Poor"), unit_variant("Fair"), unit_variant("Good"), unit_variant("Excellent")});
  });
}

DataType register_voice_snr_result(TypeCollection& types) {
  // gain_advice is nullable(string()), the counterpart of the struct's std::optional<std::string>;
  // snr_db and the dBFS fields are plain f32 with no range in the type.
  return types.define(audio_model, "VoiceSnrResult", [](TypeCollection& types) {
    return record(doc({"Voice level & SNR test result (SOT §7.3)."}), camel_case(),
                  {
                      field("speech_rms_dbfs", f32()),
                      field("speech_peak_dbfs", f32()),
                      field("noise_floor_dbfs", f32()),
                      field("snr_db", f32()),
                      field("rating", register_snr_rating(types)),
                      field("clipped", boolean()),
                      field("gain_advice", nullable(string()),
                            doc({"Human-readable gain guidance; `None` when the level is already good."})),
                  });
  });
}

DataType register_channel_verdict(TypeCollection& types) {
  // Like SnrRating, no rename applies, so the five variants keep the spelling of
  // channel_verdict_wire_names.
  return types.define(audio_model, "ChannelVerdict", [](TypeCollection&) {
    return enumeration(doc({"Verdict of the stereo channel check (SOT §7.3)."}), no_attributes(),
                       {unit_variant("Ok"), unit_variant("DeadChannel"), unit_variant("InvertedPolarity"),
                        unit_variant("MonoAsStereo"), unit_variant("NotStereo")});
  });
}

DataType register_channel_check_result(TypeCollection& types) {
  // channels is u16 here, matching the struct's std::uint16_t, although tests.cpp writes it with
  // w.u64.
  return types.define(audio_model, "ChannelCheckResult", [](TypeCollection& types) {
    return record(doc({"Stereo channel / polarity check result."}), camel_case(),
                  {
                      field("channels", u16()),
                      field("per_channel_rms_dbfs", f32_vec_type()),
                      field("correlation", f32()),
                      field("verdict", register_channel_verdict(types)),
                  });
  });
}

DataType register_sweep_result(TypeCollection& types) {
  return types.define(audio_model, "SweepResult", [](TypeCollection&) {
    // Both lists are plain f32 lists; that freqs_hz and magnitudes_db have equal length and the
    // order the header gives is not expressed in the type.
    return record(doc({"Frequency-response sweep result (SOT §7.3, optional)."}), camel_case(),
                  {field("freqs_hz", f32_vec_type()), field("magnitudes_db", f32_vec_type()), field("note", string())});
  });
}

DataType register_latency_result(TypeCollection& types) {
  // clicks_detected is u32 to match the struct's std::uint32_t; per_click_ms is an unconstrained
  // list of f32.
  return types.define(audio_model, "LatencyResult", [](TypeCollection&) {
    return record(doc({"Round-trip latency result (SOT §7.3, optional)."}), camel_case(),
                  {field("round_trip_ms", f32()), field("clicks_detected", u32()), field("per_click_ms", f32_vec_type())});
  });
}

// --- endpoints ------------------------------------------------------------------

DataType register_endpoint_direction(TypeCollection& types) {
  // Direction enum with camel_case, like CaptureMode and SampleType; FormFactor and DeviceState
  // use no_attributes.
  return types.define(audio_model, "EndpointDirection", [](TypeCollection&) {
    return enumeration(doc({"Capture vs render endpoint."}), camel_case(),
                       {unit_variant("Capture"), unit_variant("Render")});
  });
}

DataType register_form_factor(TypeCollection& types) {
  return types.define(audio_model, "FormFactor", [](TypeCollection&) {
    // Ten variants with Unknown last; no rename applies, so names go out as written.
    return enumeration(doc({"Friendly endpoint form factor derived from `PKEY_AudioEndpoint_FormFactor`."}),
                       no_attributes(),
                       {unit_variant("Speakers"), unit_variant("Headphones"), unit_variant("Headset"),
                        unit_variant("Microphone"), unit_variant("Handset"), unit_variant("LineLevel"),
                        unit_variant("Spdif"), unit_variant("DigitalAudioDisplay"), unit_variant("RemoteNetwork"),
                        unit_variant("Unknown")});
  });
}

DataType register_device_state(TypeCollection& types) {
  return types.define(audio_model, "DeviceState", [](TypeCollection&) {
    return enumeration(doc({"Endpoint readiness state."}), no_attributes(),
                       {unit_variant("Active"), unit_variant("Disabled"), unit_variant("NotPresent"),
                        unit_variant("Unplugged")});
  });
}

DataType register_sample_type(TypeCollection& types) {
  return types.define(audio_model, "SampleType", [](TypeCollection&) {
    return enumeration(doc({"Whether samples are floating-point or integer PCM."}), camel_case(),
                       {unit_variant("Float"), unit_variant("Pcm")});
  });
}

DataType register_mix_format(TypeCollection& types) {
  return types.define(audio_model, "MixFormat", [](TypeCollection& types) {
    // MixFormat nests SampleType the same way CaptureStatus nests CaptureMode.
    return record(doc({"Shared-mode mix format (what applications receive by default)."}), camel_case(),
                  {
                      field("sample_rate", u32()),
                      field("bit_depth", u16()),
                      field("channels", u16()),
                      field("sample_type", register_sample_type(types)),
                  });
  });
}

DataType register_exclusive_format_support(TypeCollection& types) {
  return types.define(audio_model, "ExclusiveFormatSupport", [](TypeCollection&) {
    // One record per probed sample-rate and bit-depth pair; AudioDeviceInfo holds a list of them.
    return record(doc({"One probed exclusive-mode format (SOT §7.1): a sample-rate × bit-depth cell",
                       "and whether the endpoint accepts it."}),
                  camel_case(), {field("sample_rate", u32()), field("bit_depth", u16()), field("supported", boolean())});
  });
}

DataType register_audio_device_info(TypeCollection& types) {
  return types.define(audio_model, "AudioDeviceInfo", [](TypeCollection& types) {
    // Five nested named types are defined from this builder: EndpointDirection, FormFactor,
    // DeviceState, MixFormat (which brings SampleType) and ExclusiveFormatSupport. mix_format and
    // audio_enhancements_enabled are nullable, so they may be null as their docs describe.
    return record(
        doc({"A single audio endpoint and everything the UI shows for it."}), camel_case(),
        {
            field("id", string(), doc({"Stable WASAPI endpoint id; also the device id string of the audio device layer."})),
            field("name", string()),
            field("direction", register_endpoint_direction(types)),
            field("form_factor", register_form_factor(types)),
            field("is_default", boolean()),
            field("is_communications_default", boolean()),
            field("state", register_device_state(types)),
            field("mix_format", nullable(register_mix_format(types)),
                  doc({"`None` when the endpoint could not be activated (e.g. in use exclusively)."})),
            field("exclusive_formats", list_of(register_exclusive_format_support(types))),
            field("audio_enhancements_enabled", nullable(boolean()),
                  doc({"`Some(true/false)` when the \"Audio enhancements\" flag is readable,",
                       "`None` when Windows does not expose it (SOT §7.1 \"where readable\")."})),
        });
  });
}

DataType register_audio_devices(TypeCollection& types) {
  return types.define(audio_model, "AudioDevices", [](TypeCollection& types) {
    // Both lists call register_audio_device_info, so capture and render endpoints share the one
    // AudioDeviceInfo shape.
    return record(doc({"The full endpoint inventory returned by `list_audio_devices`."}), camel_case(),
                  {field("capture", list_of(register_audio_device_info(types))),
                   field("render", list_of(register_audio_device_info(types)))});
  });
}

// --- recording ------------------------------------------------------------------

DataType register_recording_summary(TypeCollection& types) {
  return types.define(audio_model, "RecordingSummary", [](TypeCollection&) {
    // The doc is two strings, one per line; waveform_peaks reuses f32_vec_type like the AudioFrame
    // waveform.
    return record(doc({"Summary of a stopped recording (SOT §7.4). Audio stays in memory until the", "user exports."}),
                  camel_case(),
                  {
                      field("duration_secs", f32()),
                      field("sample_rate", u32()),
                      field("channels", u16()),
                      field("bit_depth", u16()),
                      field("peak_dbfs", f32()),
                      field("waveform_peaks", f32_vec_type(), doc({"Min/max envelope pairs for drawing the clip waveform."})),
                  });
  });
}

}  // namespace morlinex::audio
