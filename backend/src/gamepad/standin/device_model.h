#pragma once
// The input of one simulated controller as a function of time, so every run (and every
// test) sees the same motion: the left stick circles every 4 s, the right stick rests
// slightly off centre, the left trigger sweeps 0..1..0 every 3 s, one button after the
// other is pressed for 250 ms each second, the first hat steps round every 0.5 s, a
// finger crosses the touchpad during the first half of every 2 s, and the motion
// sensors (while enabled) show a slow rocking.

#include <cstdint>
#include <optional>
#include <vector>

#include "gamepad/model.h"

namespace morlinex::gamepad::standin {

struct DeviceInput {
  std::optional<GamepadFrame> gamepad;  // mapped controllers only
  JoystickFrame joystick;
  std::vector<TouchPoint> touches;
  std::optional<Vec3> gyro;
  std::optional<Vec3> accel;
};

/// The state of `controller` at `t_ns` on the service clock.
DeviceInput device_input_at(const ControllerInfo& controller, std::uint64_t t_ns, bool sensors_enabled);

/// The raw events that lead from `before` to `after` (in a fixed control order), each
/// stamped `t_ns`. Axis values are normalised (sticks -1..1, triggers 0..1), buttons
/// and touches 1 or 0, hats their direction bits, sensors the reading's magnitude.
std::vector<GamepadLogEvent> input_events(const ControllerInfo& controller, const DeviceInput& before,
                                          const DeviceInput& after, std::uint64_t t_ns);

/// A stick or trigger position as the controller reports it (-32768..32767).
std::int16_t raw_axis(double normalised);
float normalised_axis(std::int16_t raw);

}  // namespace morlinex::gamepad::standin
