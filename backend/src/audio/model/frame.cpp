/*
 * Writes one live analysis frame as a JSON object whose keys follow AudioFrame's field order.
 */
#include "audio/model/frame.h"

namespace morlinex::audio::model {

void write_json(json::Writer& w, const AudioFrame& frame) {
  w.begin_object();
  w.key("seq");
  w.u64(frame.seq);
  w.key("sampleRate");
  w.u64(frame.sample_rate);
  w.key("channels");
  w.u64(frame.channels);
  w.key("peakDb");
  json::write_json(w, frame.peak_db);
  w.key("rmsDb");
  json::write_json(w, frame.rms_db);
  w.key("clipped");
  json::write_json(w, frame.clipped);
  w.key("dcOffset");
  json::write_json(w, frame.dc_offset);
  w.key("dominantHz");
  // dominantHz is the only float scalar and is written with f32; the per-channel and drawing
  // vectors go through json::write_json.
  w.f32(frame.dominant_hz);
  w.key("waveform");
  json::write_json(w, frame.waveform);
  w.key("spectrum");
  json::write_json(w, frame.spectrum);
  w.end_object();
}

}  // namespace morlinex::audio::model
