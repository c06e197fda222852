#pragma once
// The results of the measured tests: the level tests (noise floor, voice level, channel
// check), the frequency sweep and the round-trip latency.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/write.h"

namespace morlinex::audio::model {

/// Mains-hum sub-result of the noise-floor test.
struct HumResult {
  bool detected = false;
  float mains_hz = 50.0f;
  float excess_db = 0.0f;
  friend bool operator==(const HumResult&, const HumResult&) = default;
};

/// Noise-floor test result (SOT §7.3).
struct NoiseFloorResult {
  float a_weighted_dbfs = -120.0f;
  float broadband_dbfs = -120.0f;
  HumResult hum;
  float duration_secs = 0.0f;
};

/// SNR quality bands (SOT §7.3).
enum class SnrRating : std::uint8_t { Poor = 0, Fair = 1, Good = 2, Excellent = 3 };
inline constexpr std::array<std::string_view, 4> snr_rating_wire_names = {"Poor", "Fair", "Good", "Excellent"};

/// Voice level & SNR test result (SOT §7.3).
struct VoiceSnrResult {
  float speech_rms_dbfs = -120.0f;
  float speech_peak_dbfs = -120.0f;
  float noise_floor_dbfs = 0.0f;
  float snr_db = 0.0f;
  SnrRating rating = SnrRating::Poor;
  bool clipped = false;
  /// Human-readable gain guidance; `None` when the level is already good.
  std::optional<std::string> gain_advice;
};

/// Verdict of the stereo channel check (SOT §7.3).
enum class ChannelVerdict : std::uint8_t { Ok = 0, DeadChannel = 1, InvertedPolarity = 2, MonoAsStereo = 3, NotStereo = 4 };
inline constexpr std::array<std::string_view, 5> channel_verdict_wire_names = {"Ok", "DeadChannel", "InvertedPolarity",
                                                                               "MonoAsStereo", "NotStereo"};

/// Stereo channel / polarity check result.
struct ChannelCheckResult {
  std::uint16_t channels = 0;
  std::vector<float> per_channel_rms_dbfs;
  float correlation = 0.0f;
  ChannelVerdict verdict = ChannelVerdict::NotStereo;
};

/// Frequency-response sweep result (SOT §7.3, optional).
struct SweepResult {
  std::vector<float> freqs_hz;       // ascending, 20 Hz to min(R / 2, 20 kHz)
  std::vector<float> magnitudes_db;  // relative to the highest point, all ≤ 0
  std::string note;
};

/// Round-trip latency result (SOT §7.3, optional).
struct LatencyResult {
  float round_trip_ms = 0.0f;
  std::uint32_t clicks_detected = 0;
  std::vector<float> per_click_ms;  // in the order of the clicks
};

void write_json(json::Writer& w, const HumResult& hum);
void write_json(json::Writer& w, const NoiseFloorResult& result);
void write_json(json::Writer& w, SnrRating rating);
void write_json(json::Writer& w, const VoiceSnrResult& result);
void write_json(json::Writer& w, ChannelVerdict verdict);
void write_json(json::Writer& w, const ChannelCheckResult& result);
void write_json(json::Writer& w, const SweepResult& result);
void write_json(json::Writer& w, const LatencyResult& result);

}  // namespace morlinex::audio::model
