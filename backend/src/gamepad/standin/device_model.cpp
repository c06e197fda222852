/*
 * Computes a simulated controller's whole input as a pure function of service time, and turns the
 * difference between two such inputs into log events. device_input_at converts nanoseconds to
 * seconds and derives one Sticks set from that time. The Sticks feed the mapped gamepad frame
 * (only for is_gamepad controllers) and the raw joystick frame. Touch is added when the touchpad
 * allows it, and gyro and accelerometer readings are added when they are enabled and supported.
 * input_events compares the gamepad frames when both sides have one, otherwise the joystick
 * frames, then touch and sensors. Each change goes into an EventList, which stamps it with the
 * controller id and time. Nothing is kept between calls, so the same time always yields the same
 * input.
 */
#include "gamepad/standin/device_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace morlinex::gamepad::standin {

namespace {

constexpr double tau = 2.0 * std::numbers::pi;

double seconds(std::uint64_t t_ns) { return static_cast<double>(t_ns) / 1e9; }
// Fractional part in [0, 1), also for negative v because floor rounds down: -0.25 gives 0.75.
double fraction(double v) { return v - std::floor(v); }

/// 0 → 1 → 0 over one period.
double triangle(double s, double period) {
  // With period 3, s = 0.75 gives f = 0.25 and 0.5, and s = 2.25 gives f = 0.75 and 0.5 again; the
  // peak of 1 falls at half the period.
  const double f = fraction(s / period);
  return f < 0.5 ? 2.0 * f : 2.0 * (1.0 - f);
}

/// Which button (of `count`) is held at `s`, if any: each for the first quarter of its second.
std::optional<std::size_t> held_button(double s, std::size_t count) {
  // Buttons take turns, one per whole second: at s = 7.1 with 3 buttons the fraction 0.1 is below
  // 0.25, and 7 % 3 = 1 picks the second button; at s = 7.3 none is held, and with no buttons none
  // ever is.
  if (count == 0 || fraction(s) >= 0.25) return std::nullopt;
  return static_cast<std::size_t>(std::floor(s)) % count;
}

/// Up, right, down, left, centred: one step each 0.5 s.
std::uint8_t hat_position(double s) {
  static constexpr std::uint8_t steps[] = {1, 2, 4, 8, 0};
  // floor(s / 0.5) counts half seconds, and the modulo cycles through the four directions and
  // centre: s = 1.2 gives step 2, down (4).
  return steps[static_cast<std::size_t>(std::floor(s / 0.5)) % 5];
}

struct Sticks {
  double left_x, left_y, right_x, right_y, trigger_left, trigger_right;
};

Sticks sticks_at(double s) {
  // The phase makes one full turn every 4 s; the radius of 0.6 keeps the left stick well inside
  // -1..1 on both axes.
  const double phase = tau * s / 4.0;
  return Sticks{0.6 * std::cos(phase), 0.6 * std::sin(phase), 0.02, -0.015, triangle(s, 3.0), 0.0};
}

GamepadFrame gamepad_frame(const ControllerInfo& c, const Sticks& st, double s) {
  GamepadFrame f;
  // Raw values come first and the normalised ones are derived from them, so the mapped axes carry
  // the same 1/32767 steps a raw report would.
  f.raw_left_x = raw_axis(st.left_x);
  f.raw_left_y = raw_axis(st.left_y);
  f.raw_right_x = raw_axis(st.right_x);
  f.raw_right_y = raw_axis(st.right_y);
  f.raw_trigger_left = raw_axis(st.trigger_left);
  f.raw_trigger_right = raw_axis(st.trigger_right);
  f.left_x = normalised_axis(f.raw_left_x);
  f.left_y = normalised_axis(f.raw_left_y);
  f.right_x = normalised_axis(f.raw_right_x);
  f.right_y = normalised_axis(f.raw_right_y);
  // Triggers are kept at 0 or above, matching their 0..1 range.
  f.trigger_left = std::max(0.0f, normalised_axis(f.raw_trigger_left));
  f.trigger_right = std::max(0.0f, normalised_axis(f.raw_trigger_right));
  // Only the held button's bit is set. The bit comes from the descriptor's index, not its position
  // in the list; an index of 32 or more cannot fit the 32-bit mask, so such a button stays
  // released.
  if (const auto held = held_button(s, c.buttons.size())) {
    const std::uint8_t index = c.buttons[*held].index;
    if (index < 32) f.buttons = 1u << index;
  }
  return f;
}

JoystickFrame joystick_frame(const ControllerInfo& c, const Sticks& st, double s) {
  // The same six values, in the same order, as the gamepad frame, placed on axes by position.
  const double axis_values[] = {st.left_x, st.left_y, st.right_x, st.right_y, st.trigger_left, st.trigger_right};
  JoystickFrame j;
  // The axis count comes from the controller: axes beyond the six values stay 0, and values beyond
  // num_axes are dropped.
  j.axes.resize(c.num_axes, 0);
  if (c.is_gamepad) {
    for (std::size_t k = 0; k < j.axes.size() && k < std::size(axis_values); ++k) j.axes[k] = raw_axis(axis_values[k]);
  } else {
    // A raw stick: x and y on the first two axes, a slider on the third.
    const double raw_values[] = {st.left_x, st.left_y, 2.0 * st.trigger_left - 1.0};
    // The slider maps the trigger's 0..1 onto -1..1, so it spans the full raw range.
    for (std::size_t k = 0; k < j.axes.size() && k < std::size(raw_values); ++k) j.axes[k] = raw_axis(raw_values[k]);
  }
  j.buttons.resize(c.num_buttons, false);
  // Joystick buttons are chosen by position, unlike gamepad buttons, which use the descriptor
  // index.
  if (const auto held = held_button(s, j.buttons.size())) j.buttons[*held] = true;
  j.hats.resize(c.num_hats, 0);
  // Only the first hat moves; any further hats stay centred at 0.
  if (!j.hats.empty()) j.hats[0] = hat_position(s);
  return j;
}

std::vector<TouchPoint> touches_at(const ControllerInfo& c, double s) {
  // No touch unless the capability, at least one touchpad and at least one finger are all present.
  if (!c.capabilities.touchpad || c.touchpad_count == 0 || c.touchpad_fingers == 0) return {};
  const double f = fraction(s / 2.0);
  if (f >= 0.5) return {};
  // While f runs from 0 to 0.5, the first coordinate runs from 0 to 1, so the finger crosses once
  // during the first second of every two; the other values stay fixed.
  return {TouchPoint{0, static_cast<float>(2.0 * f), 0.5f, 0.6f}};
}

Vec3 gyro_at(double s) {
  // One full rocking cycle per second.
  return Vec3{static_cast<float>(12.0 * std::sin(tau * s)), static_cast<float>(4.0 * std::cos(tau * s)), 0.0f};
}

Vec3 accel_at(double s) {
  // A steady -1 on y with a small wobble on x and z.
  return Vec3{static_cast<float>(0.05 * std::sin(tau * s)), -1.0f, static_cast<float>(0.05 * std::cos(tau * s))};
}

double magnitude(const Vec3& v) {
  const double x = v.x, y = v.y, z = v.z;
  return std::sqrt(x * x + y * y + z * z);
}

// Past the described controls the name falls back to the prefix plus the index, for example
// "axis4".
std::string control_name(const std::vector<ControlDescriptor>& descriptors, std::size_t k, std::string_view fallback) {
  if (k < descriptors.size()) return descriptors[k].id;
  return std::string(fallback) + std::to_string(k);
}

class EventList {
 public:
  EventList(std::uint32_t id, std::uint64_t t_ns) : id_(id), t_(static_cast<double>(t_ns)) {}
  void add_if_changed(EventKind kind, std::string control, double before, double after) {
    // The comparison is exact: any change emits an event, and an unchanged value emits none.
    if (before != after) events_.push_back(GamepadLogEvent{id_, t_, kind, std::move(control), after});
  }
  std::vector<GamepadLogEvent> take() { return std::move(events_); }

 private:
  std::uint32_t id_;
  double t_;
  std::vector<GamepadLogEvent> events_;
};

void gamepad_events(EventList& out, const ControllerInfo& c, const GamepadFrame& a, const GamepadFrame& b) {
  const float before[] = {a.left_x, a.left_y, a.right_x, a.right_y, a.trigger_left, a.trigger_right};
  const float after[] = {b.left_x, b.left_y, b.right_x, b.right_y, b.trigger_left, b.trigger_right};
  // Axis names are taken from c.axes by position, so descriptor k must describe the k-th of these
  // six values.
  for (std::size_t k = 0; k < std::size(before); ++k) {
    out.add_if_changed(EventKind::Axis, control_name(c.axes, k, "axis"), before[k], after[k]);
  }
  for (const ControlDescriptor& d : c.buttons) {
    // The same 32-bit limit as in gamepad_frame: such buttons are never logged.
    if (d.index >= 32) continue;
    const std::uint32_t bit = 1u << d.index;
    out.add_if_changed(EventKind::Button, d.id, (a.buttons & bit) ? 1 : 0, (b.buttons & bit) ? 1 : 0);
  }
}

void joystick_events(EventList& out, const JoystickFrame& a, const JoystickFrame& b) {
  // Only indices both frames have are compared, so a changed count never reads out of range.
  for (std::size_t k = 0; k < b.axes.size() && k < a.axes.size(); ++k) {
    out.add_if_changed(EventKind::Axis, "axis" + std::to_string(k), normalised_axis(a.axes[k]),
                       normalised_axis(b.axes[k]));
  }
  for (std::size_t k = 0; k < b.buttons.size() && k < a.buttons.size(); ++k) {
    out.add_if_changed(EventKind::Button, "button" + std::to_string(k), a.buttons[k] ? 1 : 0, b.buttons[k] ? 1 : 0);
  }
  for (std::size_t k = 0; k < b.hats.size() && k < a.hats.size(); ++k) {
    // Hats are compared as their raw direction bits.
    out.add_if_changed(EventKind::Hat, "hat" + std::to_string(k), a.hats[k], b.hats[k]);
  }
}

void touch_events(EventList& out, const DeviceInput& a, const DeviceInput& b) {
  // Only whether any finger touches is logged, not where it is.
  out.add_if_changed(EventKind::Touchpad, "finger0", a.touches.empty() ? 0 : 1, b.touches.empty() ? 0 : 1);
}

void sensor_events(EventList& out, const DeviceInput& a, const DeviceInput& b) {
  // A side without a reading counts as -1, below any magnitude, so a sensor turning on always logs
  // one event; a sensor turning off (no reading in b) logs nothing.
  if (b.gyro) out.add_if_changed(EventKind::Sensor, "gyro", a.gyro ? magnitude(*a.gyro) : -1, magnitude(*b.gyro));
  if (b.accel) out.add_if_changed(EventKind::Sensor, "accel", a.accel ? magnitude(*a.accel) : -1, magnitude(*b.accel));
}

}  // namespace

std::int16_t raw_axis(double normalised) {
  // Clamping first makes out-of-range input saturate: 1.0 gives 32767, -1.0 gives -32767, and 0.5
  // gives round(16383.5) = 16384.
  const double scaled = std::round(std::clamp(normalised, -1.0, 1.0) * 32767.0);
  return static_cast<std::int16_t>(scaled);
}

// -32768 / 32767 is slightly below -1, so max pins it to -1.
float normalised_axis(std::int16_t raw) { return std::max(-1.0f, static_cast<float>(raw) / 32767.0f); }

DeviceInput device_input_at(const ControllerInfo& c, std::uint64_t t_ns, bool sensors_enabled) {
  const double s = seconds(t_ns);
  const Sticks st = sticks_at(s);
  DeviceInput in;
  // Only mapped controllers get a gamepad frame; the joystick frame is always filled.
  if (c.is_gamepad) in.gamepad = gamepad_frame(c, st, s);
  in.joystick = joystick_frame(c, st, s);
  in.touches = touches_at(c, s);
  if (sensors_enabled && c.capabilities.gyro) in.gyro = gyro_at(s);
  if (sensors_enabled && c.capabilities.accelerometer) in.accel = accel_at(s);
  return in;
}

std::vector<GamepadLogEvent> input_events(const ControllerInfo& c, const DeviceInput& before, const DeviceInput& after,
                                          std::uint64_t t_ns) {
  EventList out(c.id, t_ns);
  // Named gamepad controls are logged only when both sides are mapped; otherwise generic joystick
  // names are used.
  if (before.gamepad && after.gamepad) {
    gamepad_events(out, c, *before.gamepad, *after.gamepad);
  } else {
    joystick_events(out, before.joystick, after.joystick);
  }
  // Touch and sensor events always follow the axis, button and hat events, which keeps the control
  // order fixed.
  touch_events(out, before, after);
  sensor_events(out, before, after);
  return out.take();
}

}  // namespace morlinex::gamepad::standin
