/*
 * Writes the polling statistics as JSON objects whose camelCase keys match the names the bindings
 * registration gives the same fields, such as start_ms becoming startMs, so a renamed field must
 * change in both places.
 */
#include "gamepad/polling.h"

#include "gamepad/wire.h"

namespace morlinex::gamepad {

using wire::member;

void write_json(json::Writer& w, const HistBucket& b) {
  w.begin_object();
  member(w, "startMs", b.start_ms);
  member(w, "count", b.count);
  w.end_object();
}

// Keys follow the struct's declaration order; id is the controller the figures belong to, the
// value GamepadShared::polling_stats_for compares against.
void write_json(json::Writer& w, const PollingStats& s) {
  w.begin_object();
  member(w, "id", s.id);
  member(w, "windowSecs", s.window_secs);
  member(w, "sampleCount", s.sample_count);
  member(w, "medianHz", s.median_hz);
  member(w, "meanIntervalMs", s.mean_interval_ms);
  member(w, "jitterMs", s.jitter_ms);
  member(w, "minIntervalMs", s.min_interval_ms);
  member(w, "maxIntervalMs", s.max_interval_ms);
  member(w, "histogram", s.histogram);
  member(w, "connection", s.connection);
  w.end_object();
}

}  // namespace morlinex::gamepad
