/*
 * Computes the gamepad tester's analyses from samples the front end recorded, and writes their
 * results as JSON. Drift takes the mean and population variance of each stick axis, turns them
 * into offset magnitude and noise in percent, and feeds those figures to the deadzone formula and
 * the rating. Circularity keeps the farthest radius reached in each 5-degree sector. Trigger range
 * finds the peak and the noise of near-rest samples, and stuck detection filters holds by
 * duration.
 */
#include "gamepad/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "gamepad/wire.h"

namespace morlinex::gamepad {

namespace {

// Every sum starts from negative zero, so a sum of nothing but negative zeros stays
// negative (an offset of -0.0 reads back as what was recorded).
constexpr double empty_sum = -0.0;

struct AxisMoments {
  double mean = 0;
  double variance = 0;  // population variance: divided by n, not n - 1
};

// Two passes: the first finds the mean, the second sums squared deviations from it. Example: x
// values 0.1 and 0.3 give mean 0.2 and variance (0.01 + 0.01) / 2 = 0.01. The span must not be
// empty, since n is the divisor.
template <class Value>
AxisMoments moments(std::span<const StickSample> samples, Value value) {
  const auto n = static_cast<double>(samples.size());
  double sum = empty_sum;
  for (const StickSample& s : samples) sum += static_cast<double>(value(s));
  const double mean = sum / n;
  double squares = empty_sum;
  for (const StickSample& s : samples) {
    const double d = static_cast<double>(value(s)) - mean;
    squares += d * d;
  }
  return AxisMoments{mean, squares / n};
}

/// A non-negative, non-NaN double as an integer, saturating at the largest 64-bit value.
std::uint64_t saturating_u64(double v) {
  // A double at or above 2^64 cannot be converted to uint64 without undefined behaviour, so it
  // maps to the maximum instead.
  constexpr double limit = 18446744073709551616.0;  // 2^64
  return v >= limit ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
}

}  // namespace

std::uint32_t recommended_deadzone(double magnitude_pct, double noise_pct) {
  // The small subtraction keeps a value that lies a hair above a whole number (from
  // rounding) at that whole number instead of the next.
  double d = 3.0 * noise_pct + magnitude_pct - 0.000001;
  // A NaN input and a negative total both become 0 before the ceiling.
  if (std::isnan(d) || d < 0) d = 0;
  const std::uint64_t whole = saturating_u64(std::ceil(d));
  // Example: magnitude 2.5 and noise 0.5 give 1.5 + 2.5 - 0.000001 = 3.999999, so 4%; noise 20
  // with magnitude 0 gives 60, capped at 50.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole, DEADZONE_MAX_PCT));
}

DriftRating drift_rating(double m) {
  // Upper bounds are inclusive: 0.99 is None, 1.0 and 3.0 are Minor, 8.0 is Moderate, 8.01 is
  // Severe.
  if (m < 1) return DriftRating::None;
  if (m <= 3) return DriftRating::Minor;
  if (m <= 8) return DriftRating::Moderate;
  return DriftRating::Severe;  // also when m is not a number
}

StickDrift analyze_drift(std::span<const StickSample> samples) {
  // Empty input returns all-zero figures with rating None, which avoids dividing by a zero count
  // in moments.
  if (samples.empty()) return StickDrift{};
  const AxisMoments x = moments(samples, [](const StickSample& s) { return s.x; });
  const AxisMoments y = moments(samples, [](const StickSample& s) { return s.y; });
  StickDrift out;
  out.offset_x = x.mean;
  out.offset_y = y.mean;
  // Magnitude is the length of the mean offset vector: offsets 0.03 and 0.04 give sqrt(0.0009 +
  // 0.0016) = 0.05, so 5%.
  out.magnitude_pct = 100.0 * std::sqrt(x.mean * x.mean + y.mean * y.mean);
  out.noise_x_pct = 100.0 * std::sqrt(x.variance);
  out.noise_y_pct = 100.0 * std::sqrt(y.variance);
  // Radial noise adds the variances before the root, so it is not the sum of the two per-axis
  // percentages.
  out.noise_pct = 100.0 * std::sqrt(x.variance + y.variance);
  out.recommended_deadzone_pct = recommended_deadzone(out.magnitude_pct, out.noise_pct);
  out.rating = drift_rating(out.magnitude_pct);
  out.sample_count = static_cast<std::uint32_t>(samples.size());
  return out;
}

std::size_t circularity_sector(double radians) {
  constexpr double full_turn = 2.0 * std::numbers::pi;
  // Example: an angle of pi gives 0.5 * 72 = 36, so sector 36; 3 degrees gives 0.6 and truncates
  // to sector 0.
  const double position = radians / full_turn * static_cast<double>(CIRCULARITY_SECTORS);
  // Converting a negative or NaN double to an unsigned integer is undefined: both give 0.
  if (!(position >= 0)) return 0;
  // An angle that rounds up to a full turn would give 72, one past the end, so it goes to the last
  // sector.
  if (position >= static_cast<double>(CIRCULARITY_SECTORS - 1)) return CIRCULARITY_SECTORS - 1;
  return static_cast<std::size_t>(position);
}

Circularity analyze_circularity(std::span<const StickSample> samples) {
  std::array<double, CIRCULARITY_SECTORS> reach{};
  std::array<bool, CIRCULARITY_SECTORS> filled{};
  for (const StickSample& s : samples) {
    const double x = s.x;
    const double y = s.y;
    const double r = std::sqrt(x * x + y * y);
    // Points closer to the centre than CIRCULARITY_MIN_RADIUS are skipped, so only excursions
    // toward the edge fill sectors.
    if (r < CIRCULARITY_MIN_RADIUS) continue;
    double angle = std::atan2(y, x);
    // atan2 returns -pi..pi; adding a full turn to negatives gives 0..2pi, the range
    // circularity_sector divides into sectors.
    if (angle < 0) angle += 2.0 * std::numbers::pi;
    const std::size_t sector = circularity_sector(angle);
    if (r > reach[sector]) reach[sector] = r;
    // Filled is tracked on its own because reach starts at 0 and cannot show whether a sector was
    // visited.
    filled[sector] = true;
  }

  Circularity out;
  double max_r = 0.0;
  // Infinity lets the first filled sector set the minimum; with no filled sectors, min_reach_pct
  // and avg_error_pct stay 0.
  double min_r = std::numeric_limits<double>::infinity();
  double error_sum = empty_sum;
  for (std::size_t k = 0; k < CIRCULARITY_SECTORS; ++k) {
    if (!filled[k]) continue;
    ++out.filled_sectors;
    if (reach[k] > max_r) max_r = reach[k];
    if (reach[k] < min_r) min_r = reach[k];
    // Error counts the distance from the unit circle either way: reaches of 1.05 and 0.95 each add
    // 0.05.
    error_sum += std::abs(reach[k] - 1.0);
  }
  if (out.filled_sectors > 0) {
    out.avg_error_pct = error_sum / static_cast<double>(out.filled_sectors) * 100.0;
    out.min_reach_pct = min_r * 100.0;
  }
  out.max_reach_pct = max_r * 100.0;
  // Example: a diagonal reach of 1.12 gives max 112% and outer deadzone 12%; any max reach up to 1
  // gives 0.
  out.outer_deadzone_pct = std::max(out.max_reach_pct - 100.0, 0.0);
  // All 72 sectors are reported, with unfilled ones left at 0.
  out.sectors.assign(reach.begin(), reach.end());
  out.sample_count = static_cast<std::uint32_t>(samples.size());
  return out;
}

TriggerRange analyze_trigger_range(std::span<const float> samples) {
  if (samples.empty()) return TriggerRange{};
  // The peak starts at 0, so input with only negative samples reports 0; the clamp also caps
  // readings above 1 at 100%.
  float peak = 0.0f;
  for (const float s : samples) {
    if (s > peak) peak = s;
  }
  peak = std::clamp(peak, 0.0f, 1.0f);

  TriggerRange out;
  out.max_pct = static_cast<double>(peak) * 100.0;
  out.reaches_full = static_cast<double>(peak) >= TRIGGER_FULL_TRAVEL;

  // Resting samples are chosen in single precision, so 0.1 itself (and every negative
  // sample) counts as resting.
  std::vector<double> resting;
  for (const float s : samples) {
    if (s <= TRIGGER_REST_MAX) resting.push_back(static_cast<double>(s));
  }
  // Noise needs at least two resting samples, otherwise rest_noise_pct stays 0. Example: 0.0 and
  // 0.02 give mean 0.01, variance 0.0001, noise 1%.
  if (resting.size() >= 2) {
    const auto k = static_cast<double>(resting.size());
    double sum = empty_sum;
    for (const double v : resting) sum += v;
    const double mean = sum / k;
    double squares = empty_sum;
    for (const double v : resting) squares += (v - mean) * (v - mean);
    out.rest_noise_pct = 100.0 * std::sqrt(squares / k);
  }
  out.sample_count = static_cast<std::uint32_t>(samples.size());
  return out;
}

std::vector<std::string> detect_stuck_buttons(std::span<const ButtonHold> holds, std::optional<double> threshold_ms) {
  // A missing, zero, negative or NaN threshold falls back to 10000 ms.
  const double threshold = threshold_ms && *threshold_ms > 0 ? *threshold_ms : STUCK_DEFAULT_THRESHOLD_MS;
  std::vector<std::string> stuck;
  for (const ButtonHold& hold : holds) {
    // The test is strict, so a hold exactly at the threshold is not stuck; ids come back in input
    // order, once per qualifying hold.
    if (hold.held_ms > threshold) stuck.push_back(hold.id);
  }
  return stuck;
}

// --- wire forms ------------------------------------------------------------------------

json::ReadResult<ButtonHold> read_button_hold(const json::Value& v) {
  using json::assign_field;
  using json::Missing;
  // Field specs map the camel-case JSON names onto the struct members, each read by the reader for
  // its type.
  static constexpr std::array<json::FieldSpec<ButtonHold>, 2> fields = {{
      {"id", Missing::Required, &assign_field<ButtonHold, &ButtonHold::id, json::read_string>},
      {"heldMs", Missing::Required, &assign_field<ButtonHold, &ButtonHold::held_ms, json::read_f64>},
  }};
  return json::read_record(v, "ButtonHold", fields);
}

using wire::member;

// Written through drift_rating_wire_names, whose order must match the enum's.
void write_json(json::Writer& w, DriftRating r) { wire::enum_string(w, r, drift_rating_wire_names); }

// Key names must stay in step with the StickDrift registration, whose camel-case rule turns
// offset_x into offsetX.
void write_json(json::Writer& w, const StickDrift& d) {
  w.begin_object();
  member(w, "offsetX", d.offset_x);
  member(w, "offsetY", d.offset_y);
  member(w, "magnitudePct", d.magnitude_pct);
  member(w, "noiseXPct", d.noise_x_pct);
  member(w, "noiseYPct", d.noise_y_pct);
  member(w, "noisePct", d.noise_pct);
  member(w, "recommendedDeadzonePct", d.recommended_deadzone_pct);
  member(w, "rating", d.rating);
  member(w, "sampleCount", d.sample_count);
  w.end_object();
}

void write_json(json::Writer& w, const Circularity& c) {
  w.begin_object();
  member(w, "avgErrorPct", c.avg_error_pct);
  member(w, "maxReachPct", c.max_reach_pct);
  member(w, "minReachPct", c.min_reach_pct);
  member(w, "outerDeadzonePct", c.outer_deadzone_pct);
  member(w, "sectors", c.sectors);
  member(w, "filledSectors", c.filled_sectors);
  member(w, "sampleCount", c.sample_count);
  w.end_object();
}

void write_json(json::Writer& w, const TriggerRange& t) {
  w.begin_object();
  member(w, "maxPct", t.max_pct);
  member(w, "reachesFull", t.reaches_full);
  member(w, "restNoisePct", t.rest_noise_pct);
  member(w, "sampleCount", t.sample_count);
  w.end_object();
}

}  // namespace morlinex::gamepad
