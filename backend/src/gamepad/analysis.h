#pragma once
// Evaluations of controller input that the front end recorded during its tests: stick
// drift and deadzone, stick circularity, trigger range and stuck buttons. Pure
// functions of their input; no state, no failure.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gamepad/model.h"
#include "json/read.h"
#include "json/write.h"

namespace morlinex::gamepad {

inline constexpr std::uint32_t DEADZONE_MAX_PCT = 50;
/// Sectors of 5 degrees.
inline constexpr std::size_t CIRCULARITY_SECTORS = 72;
inline constexpr double CIRCULARITY_MIN_RADIUS = 0.2;
inline constexpr double TRIGGER_FULL_TRAVEL = 0.99;
inline constexpr float TRIGGER_REST_MAX = 0.1f;
inline constexpr double STUCK_DEFAULT_THRESHOLD_MS = 10000;

/// A held button and how long it has been held (ms). Input to stuck detection.
struct ButtonHold {
  std::string id;
  double held_ms = 0;
  friend bool operator==(const ButtonHold&, const ButtonHold&) = default;
};

/// Drift severity rating (SOT §5.3). Thresholds are on the centre-offset
/// magnitude as a percentage of full stick range.
enum class DriftRating : std::uint8_t { None, Minor, Moderate, Severe };
inline constexpr std::array<std::string_view, 4> drift_rating_wire_names = {"none", "minor", "moderate", "severe"};

/// Result of the drift & deadzone test for a single stick (SOT §5.3).
struct StickDrift {
  /// Mean resting X offset (normalised -1..1).
  double offset_x = 0;
  /// Mean resting Y offset (normalised -1..1).
  double offset_y = 0;
  /// Offset magnitude as a percentage of full range.
  double magnitude_pct = 0;
  /// Per-axis noise (standard deviation), as a percentage of full range.
  double noise_x_pct = 0;
  double noise_y_pct = 0;
  /// Radial noise = sqrt(varX + varY), as a percentage of full range.
  double noise_pct = 0;
  /// Recommended inner deadzone = ceil(magnitude + 3σ) to the nearest 1%.
  std::uint32_t recommended_deadzone_pct = 0;
  DriftRating rating = DriftRating::None;
  std::uint32_t sample_count = 0;
  friend bool operator==(const StickDrift&, const StickDrift&) = default;
};

/// Result of the circularity test (SOT §5.3).
struct Circularity {
  /// Mean |r − 1| over filled sectors, as a percentage.
  double avg_error_pct = 0;
  /// Largest sector radius reached, as a percentage (100% = unit circle).
  double max_reach_pct = 0;
  /// Smallest radius among filled sectors, as a percentage.
  double min_reach_pct = 0;
  /// Travel beyond the unit circle on the diagonals = max(0, max_reach − 100).
  double outer_deadzone_pct = 0;
  /// Max radius per angular sector (0.0 where no sample fell in the sector).
  std::vector<double> sectors;
  std::uint32_t filled_sectors = 0;
  std::uint32_t sample_count = 0;
  friend bool operator==(const Circularity&, const Circularity&) = default;
};

/// Result of the Trigger Range test (SOT §5.2/§5.3).
struct TriggerRange {
  /// Maximum travel reached, as a percentage.
  double max_pct = 0;
  /// Whether 100% (full travel) is reachable (max ≥ 99%).
  bool reaches_full = false;
  /// Noise at rest (standard deviation of near-zero samples), as a percentage.
  double rest_noise_pct = 0;
  std::uint32_t sample_count = 0;
  friend bool operator==(const TriggerRange&, const TriggerRange&) = default;
};

StickDrift analyze_drift(std::span<const StickSample> samples);
Circularity analyze_circularity(std::span<const StickSample> samples);
TriggerRange analyze_trigger_range(std::span<const float> samples);
/// The ids of the holds longer than the threshold (10000 ms when none or not above 0).
std::vector<std::string> detect_stuck_buttons(std::span<const ButtonHold> holds, std::optional<double> threshold_ms);

/// The sector a point at angle `radians` (from atan2) falls into; a boundary goes to
/// the higher sector and an angle that rounds to a full turn to the last.
std::size_t circularity_sector(double radians);

/// Deadzone percentage from the drift figures, before the rating.
std::uint32_t recommended_deadzone(double magnitude_pct, double noise_pct);
DriftRating drift_rating(double magnitude_pct);

/// An object with "id" and "heldMs" (both required, neither twice, others ignored) or an
/// array of exactly the two, the id first.
json::ReadResult<ButtonHold> read_button_hold(const json::Value& v);

void write_json(json::Writer& w, DriftRating r);
void write_json(json::Writer& w, const StickDrift& d);
void write_json(json::Writer& w, const Circularity& c);
void write_json(json::Writer& w, const TriggerRange& t);

}  // namespace morlinex::gamepad
