/*
 * Turns each measured-test result into JSON through json::Writer, one write_json overload per
 * type. Record overloads open an object, write every field under a camelCase key in declaration
 * order and close it. They call the overloads below for nested records and enums, so one call
 * writes a whole result. The keys are the camel-cased field names that type_registration.cpp
 * declares for the same types, so the JSON and the registered shapes agree only while both are
 * edited together.
 */
#include "audio/model/tests.h"

namespace morlinex::audio::model {

void write_json(json::Writer& w, const HumResult& hum) {
  w.begin_object();
  w.key("detected");
  w.boolean(hum.detected);
  w.key("mainsHz");
  w.f32(hum.mains_hz);
  w.key("excessDb");
  w.f32(hum.excess_db);
  w.end_object();
}

void write_json(json::Writer& w, const NoiseFloorResult& result) {
  w.begin_object();
  w.key("aWeightedDbfs");
  w.f32(result.a_weighted_dbfs);
  w.key("broadbandDbfs");
  w.f32(result.broadband_dbfs);
  w.key("hum");
  // The hum sub-result is written as a nested object under "hum", not flattened into this one.
  write_json(w, result.hum);
  w.key("durationSecs");
  w.f32(result.duration_secs);
  w.end_object();
}

// The enum's underlying value indexes snr_rating_wire_names, so Good (2) is written as "Good"; the
// enumerators must keep the values 0 to 3 in the array's order.
void write_json(json::Writer& w, SnrRating rating) { w.string(snr_rating_wire_names[static_cast<std::size_t>(rating)]); }

void write_json(json::Writer& w, const VoiceSnrResult& result) {
  w.begin_object();
  w.key("speechRmsDbfs");
  w.f32(result.speech_rms_dbfs);
  w.key("speechPeakDbfs");
  w.f32(result.speech_peak_dbfs);
  w.key("noiseFloorDbfs");
  w.f32(result.noise_floor_dbfs);
  w.key("snrDb");
  w.f32(result.snr_db);
  w.key("rating");
  write_json(w, result.rating);
  w.key("clipped");
  w.boolean(result.clipped);
  w.key("gainAdvice");
  json::write_json(w, result.gain_advice);
  w.end_object();
}

void write_json(json::Writer& w, ChannelVerdict verdict) {
  // Same scheme as SnrRating: MonoAsStereo (3) is written as "MonoAsStereo", so the enum and
  // channel_verdict_wire_names must stay in step.
  w.string(channel_verdict_wire_names[static_cast<std::size_t>(verdict)]);
}

void write_json(json::Writer& w, const ChannelCheckResult& result) {
  w.begin_object();
  w.key("channels");
  // The uint16 channel count widens to u64 without loss, while the registration declares it as
  // u16.
  w.u64(result.channels);
  w.key("perChannelRmsDbfs");
  json::write_json(w, result.per_channel_rms_dbfs);
  w.key("correlation");
  w.f32(result.correlation);
  w.key("verdict");
  write_json(w, result.verdict);
  w.end_object();
}

void write_json(json::Writer& w, const SweepResult& result) {
  w.begin_object();
  w.key("freqsHz");
  json::write_json(w, result.freqs_hz);
  w.key("magnitudesDb");
  json::write_json(w, result.magnitudes_db);
  w.key("note");
  w.string(result.note);
  w.end_object();
}

void write_json(json::Writer& w, const LatencyResult& result) {
  w.begin_object();
  w.key("roundTripMs");
  w.f32(result.round_trip_ms);
  w.key("clicksDetected");
  w.u64(result.clicks_detected);
  w.key("perClickMs");
  json::write_json(w, result.per_click_ms);
  w.end_object();
}

}  // namespace morlinex::audio::model
