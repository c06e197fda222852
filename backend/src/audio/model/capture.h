#pragma once
// The running capture as the front end sees it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/read.h"
#include "json/write.h"

namespace morlinex::audio::model {

/// Shared vs exclusive capture (SOT §7.1).
enum class CaptureMode : std::uint8_t { Shared = 0, Exclusive = 1 };

inline constexpr std::array<std::string_view, 2> capture_mode_wire_names = {"shared", "exclusive"};

/// "shared" or "exclusive", also as {"shared": null}.
json::ReadResult<CaptureMode> deserialize_capture_mode(const json::Value& v);
void write_json(json::Writer& w, CaptureMode mode);

/// Snapshot of the active capture stream.
struct CaptureStatus {
  std::string device_id;    // as the caller passed it, also when the default device was opened
  std::string device_name;  // empty when the device layer has no name
  std::uint32_t sample_rate = 1;
  std::uint16_t channels = 1;
  std::uint16_t bit_depth = 0;
  CaptureMode mode = CaptureMode::Shared;

  friend bool operator==(const CaptureStatus&, const CaptureStatus&) = default;
};

/// The compact object {"deviceId", "deviceName", "sampleRate", "channels", "bitDepth", "mode"}.
void write_json(json::Writer& w, const CaptureStatus& status);

}  // namespace morlinex::audio::model
