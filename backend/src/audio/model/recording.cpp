/*
 * Writes a stopped recording's summary as one JSON object, in field order.
 */
#include "audio/model/recording.h"

namespace morlinex::audio::model {

void write_json(json::Writer& w, const RecordingSummary& summary) {
  w.begin_object();
  w.key("durationSecs");
  w.f32(summary.duration_secs);
  w.key("sampleRate");
  w.u64(summary.sample_rate);
  w.key("channels");
  w.u64(summary.channels);
  w.key("bitDepth");
  w.u64(summary.bit_depth);
  w.key("peakDbfs");
  w.f32(summary.peak_dbfs);
  w.key("waveformPeaks");
  // The envelope pairs stay flattened in one array, as they are stored in the vector.
  json::write_json(w, summary.waveform_peaks);
  w.end_object();
}

}  // namespace morlinex::audio::model
