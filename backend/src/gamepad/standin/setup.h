#pragma once
// What the stand-in gamepad service simulates, read from the "gamepad" section of a
// machine profile:
//
//   "gamepad": {
//     "traceRequests": false,          // the host echoes each request to stderr
//     "controllers": [
//       { "info": { <ControllerInfo in its wire form; missing members take defaults> },
//         "pollingHz": 250,            // report rate of the simulated device
//         "jitterMs": 0.1,             // each report interval varies by up to ± this
//         "connectAfterMs": 0,         // hot-plug: arrives this long after the start
//         "disconnectAfterMs": null }  // and, when set, leaves again at that time
//     ]
//   }
//
// What the section leaves out comes from the embedded default, whose controllers are a
// mapped pad with touchpad and sensors, a raw joystick without a mapping, and a
// wireless pad whose battery comes from the XInput fallback.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gamepad/model.h"
#include "json/read.h"
#include "json/value.h"

namespace morlinex::gamepad::standin {

struct SimulatedController {
  ControllerInfo info;
  double polling_hz = 250;
  double jitter_ms = 0;
  std::uint32_t connect_after_ms = 0;
  std::optional<std::uint32_t> disconnect_after_ms;
};

struct ServiceSetup {
  std::vector<SimulatedController> controllers;
  bool trace_requests = false;
};

/// Reads and checks one "gamepad" section; members it leaves out keep `initial`'s values.
json::ReadResult<ServiceSetup> read_service_setup(const json::Value& section, ServiceSetup initial = {});

/// The setup for a machine profile: its "gamepad" section over the embedded default.
std::expected<ServiceSetup, std::string> service_setup_from_profile(const json::Value& profile);

/// The embedded default section, as JSON text.
std::string_view default_gamepad_section();

}  // namespace morlinex::gamepad::standin
