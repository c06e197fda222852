#pragma once
// Simulated audio devices for the audio tests.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "json/value.h"
#include "platform/sim/audio.h"

namespace morlinex::testing {

inline platform::sim::SimDeviceSpec sim_input(std::string id, platform::StreamConfig config,
                                              platform::sim::SimSignal signal = {},
                                              std::optional<std::string> name = "Test Microphone") {
  platform::sim::SimDeviceSpec spec;
  spec.id = std::move(id);
  spec.name = std::move(name);
  spec.direction = platform::sim::SimDirection::Input;
  spec.config = config;
  spec.signal = std::move(signal);
  return spec;
}

inline platform::sim::SimDeviceSpec sim_output(std::string id, platform::StreamConfig config,
                                               std::optional<std::string> name = "Test Speakers") {
  platform::sim::SimDeviceSpec spec;
  spec.id = std::move(id);
  spec.name = std::move(name);
  spec.direction = platform::sim::SimDirection::Output;
  spec.config = config;
  return spec;
}

inline platform::sim::SimSignal sine_signal(float frequency_hz, float amplitude) {
  platform::sim::SimSignal s;
  s.sines = {{frequency_hz, amplitude}};
  return s;
}

/// Polls `done` until it holds or the timeout passes; the devices run in real time.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace morlinex::testing
