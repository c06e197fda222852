#pragma once
// Simulated audio devices for the audio tests.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"
#include "json/value.h"
#include "platform/sim/audio.h"

namespace morlinex::testing {

inline platform::sim::SimDeviceSetup sim_input(std::string id, platform::StreamConfig config,
                                              platform::sim::SimSignal signal = {},
                                              std::optional<std::string> name = "Test Microphone") {
  platform::sim::SimDeviceSetup setup;
  setup.id = std::move(id);
  setup.name = std::move(name);
  setup.direction = platform::sim::SimDirection::Input;
  setup.config = config;
  setup.signal = std::move(signal);
  return setup;
}

inline platform::sim::SimDeviceSetup sim_output(std::string id, platform::StreamConfig config,
                                               std::optional<std::string> name = "Test Speakers") {
  platform::sim::SimDeviceSetup setup;
  setup.id = std::move(id);
  setup.name = std::move(name);
  setup.direction = platform::sim::SimDirection::Output;
  setup.config = config;
  return setup;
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

/// Installs a capture without an engine thread, so that a test plays the engine's part
/// on the shared state (appending with update_engine_state) at its own pace.
inline audio::SharedEngineState& install_idle_capture(audio::AudioEngine& engine, std::uint32_t rate,
                                                     std::uint16_t channels, std::string device_id = "idle",
                                                     std::uint16_t bit_depth = 32) {
  auto state = std::make_shared<audio::SharedEngineState>();
  state->state.sample_rate = rate;
  state->state.channels = channels;
  state->state.clip_counts.assign(channels, 0);
  std::scoped_lock lock(engine.lock);
  engine.capture.reset();
  engine.capture.emplace(audio::model::CaptureStatus{std::move(device_id), "Idle Microphone", rate, channels,
                                                     bit_depth, audio::model::CaptureMode::Shared},
                         std::make_shared<std::atomic<bool>>(false), state, std::make_shared<audio::LastErrorSlot>(),
                         std::thread());
  return *state;
}

/// One tick's block appended as the engine appends it.
inline void engine_appends(audio::SharedEngineState& shared, const std::vector<float>& block) {
  std::scoped_lock lock(shared.lock);
  audio::update_engine_state(shared.state, block, {}, std::max<std::uint16_t>(shared.state.channels, 1));
}

}  // namespace morlinex::testing
