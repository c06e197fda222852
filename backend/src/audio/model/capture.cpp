/*
 * Reads and writes the capture mode by its wire name, and writes a capture status as one JSON
 * object.
 */
#include "audio/model/capture.h"

namespace morlinex::audio::model {

json::ReadResult<CaptureMode> deserialize_capture_mode(const json::Value& v) {
  return json::read_enum<CaptureMode>(v, capture_mode_wire_names, "CaptureMode", json::EnumForms::StringOrSingleKey);
}

// Indexes the name table by the enum value, so Shared = 0 and Exclusive = 1 must keep the table's
// order.
void write_json(json::Writer& w, CaptureMode mode) { w.string(capture_mode_wire_names[static_cast<std::size_t>(mode)]); }

void write_json(json::Writer& w, const CaptureStatus& status) {
  w.begin_object();
  w.key("deviceId");
  w.string(status.device_id);
  w.key("deviceName");
  w.string(status.device_name);
  w.key("sampleRate");
  w.u64(status.sample_rate);
  w.key("channels");
  w.u64(status.channels);
  w.key("bitDepth");
  w.u64(status.bit_depth);
  w.key("mode");
  write_json(w, status.mode);
  w.end_object();
}

}  // namespace morlinex::audio::model
