/*
 * Defines HistBucket and PollingStats for the bindings as records under one module path, with each
 * snake_case field renamed to camelCase, so start_ms is exposed as startMs, the key write_json
 * emits. Each doc text repeats the comment on the C++ struct. The PollingStats definition gets its
 * member types through the collection it is handed: the histogram as a list of the HistBucket
 * type, and connection from the model's register_connection_kind.
 */
#include "gamepad/polling/type_registration.h"

#include "gamepad/model/type_registration.h"

namespace morlinex::gamepad {

using namespace bindings;

namespace {
// Both polling records are defined under this single module path.
constexpr std::string_view polling_module = "morlinex_lib::gamepad::polling";
}

DataType register_hist_bucket(TypeCollection& types) {
  return types.define(polling_module, "HistBucket", [](TypeCollection&) {
    return record(doc({"One histogram bucket: `[start_ms, start_ms + BUCKET_MS)` with a hit count."}),
                  rename_all(RenameRule::CamelCase), {field("start_ms", f64()), field("count", u32())});
  });
}

DataType register_polling_stats(TypeCollection& types) {
  return types.define(polling_module, "PollingStats", [](TypeCollection& types) {
    // The field order and widths mirror the PollingStats struct, with window_secs as u8 for its
    // std::uint8_t and the counts as u32.
    return record(doc({"Rolling polling-rate statistics over the configured window (SOT §5.3)."}),
                  rename_all(RenameRule::CamelCase),
                  {
                      field("id", u32()),
                      field("window_secs", u8()),
                      field("sample_count", u32()),
                      field("median_hz", f64(), doc({"Median polling rate (Hz) = 1000 / median interval."})),
                      field("mean_interval_ms", f64()),
                      field("jitter_ms", f64(), doc({"Jitter = standard deviation of the intervals (ms)."})),
                      field("min_interval_ms", f64()),
                      field("max_interval_ms", f64()),
                      field("histogram", list_of(register_hist_bucket(types))),
                      field("connection", register_connection_kind(types)),
                  });
  });
}

}  // namespace morlinex::gamepad
