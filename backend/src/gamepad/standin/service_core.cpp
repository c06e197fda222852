/*
 * Holds the simulated controllers and everything the front end sees of them, driven only by the
 * times given to handle and advance. now_ns_ never moves back, so an older time given later
 * changes nothing. advance applies scheduled connects and disconnects, then replays each connected
 * device's reports up to that time and diffs each report against the previous one into pending
 * events. It then streams one frame per reporting device plus the sorted event batch, and finally
 * refreshes the polling statistics. Requests change the subscription, channel, polling selection,
 * player index, sensors or mappings, and the device list is republished when what it shows
 * changes.
 */
#include "gamepad/standin/service_core.h"

#include <algorithm>
#include <cmath>

#include "gamepad/standin/mapping.h"

namespace morlinex::gamepad::standin {

namespace {

constexpr std::uint64_t ns_per_ms = 1'000'000;

// splitmix64: a small, seedable generator, so each controller's jitter repeats run to run.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/// Uniform in [-1, 1).
double next_signed_unit(std::uint64_t& state) {
  return static_cast<double>(next_random(state) >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

ServiceCore::ServiceCore(ServiceSetup setup, std::shared_ptr<GamepadShared> shared, RequestTrace trace)
    : shared_(std::move(shared)), trace_(std::move(trace)) {
  for (SimulatedController& controller : setup.controllers) {
    Device d;
    d.setup = std::move(controller);
    devices_.push_back(std::move(d));
  }
  // Controllers whose connect time is 0 connect here; with no channel yet, publishing only updates
  // the shared snapshot.
  if (update_connections(0)) publish_devices();
}

void ServiceCore::handle(GamepadCommand command, std::uint64_t now_ns) {
  // Keeps the clock monotonic even if the caller's time steps back.
  now_ns_ = std::max(now_ns_, now_ns);
  if (trace_) trace_(describe_request(command));
  std::visit([this](auto& request) { handle_request(request); }, command.request);
}

void ServiceCore::advance(std::uint64_t now_ns) {
  now_ns_ = std::max(now_ns_, now_ns);
  if (update_connections(now_ns_)) publish_devices();
  for (Device& d : devices_) {
    if (d.connected) generate_reports(d, now_ns_);
  }
  stream_frames();
  update_polling(now_ns_);
}

// --- requests ----------------------------------------------------------------------------

void ServiceCore::handle_request(GamepadCommand::Init& r) {
  // A second Init replaces the first channel: the front end has remounted.
  channel_ = std::move(r.channel);
  // The new front end receives the current device list at once.
  publish_devices();
}

void ServiceCore::handle_request(GamepadCommand::Subscribe&) { subscribed_ = true; }

void ServiceCore::handle_request(GamepadCommand::Unsubscribe&) {
  subscribed_ = false;
  // Dropping the gathered events keeps a later subscribe from delivering stale ones.
  pending_events_.clear();
}

void ServiceCore::handle_request(GamepadCommand::SelectPollingDevice& r) {
  polling_.reset();
  // An empty id leaves no device selected.
  if (r.id) polling_.emplace(*r.id, r.window_secs);
  // Statistics of the previous selection (or window) must not outlive it.
  shared_->set_polling(std::nullopt);
  // The first statistics come no sooner than one update period later, giving the window time to
  // fill.
  next_polling_update_ns_ = now_ns_ + POLLING_UPDATE_NS;
}

// The simulated controllers have no motors or lights: the trace is all these leave behind.
void ServiceCore::handle_request(GamepadCommand::Rumble&) {}
void ServiceCore::handle_request(GamepadCommand::RumbleTriggers&) {}
void ServiceCore::handle_request(GamepadCommand::StopRumble&) {}
void ServiceCore::handle_request(GamepadCommand::SetLed&) {}

void ServiceCore::handle_request(GamepadCommand::SetPlayerIndex& r) {
  Device* d = connected_device(r.id);
  // An unknown or disconnected id, or an unchanged index, publishes nothing.
  if (d == nullptr || d->info.player_index == r.index) return;
  d->info.player_index = r.index;
  publish_devices();
}

void ServiceCore::handle_request(GamepadCommand::SetSensors& r) {
  // Unknown ids are ignored; the change shows from the next report on.
  if (Device* d = connected_device(r.id)) d->sensors_enabled = r.enabled;
}

void ServiceCore::handle_request(GamepadCommand::AddMapping& r) {
  auto parsed = parse_mapping_string(r.mapping);
  if (!parsed) {
    // A bad mapping is answered with its parse error and nothing is stored.
    r.reply.send(std::unexpected(std::move(parsed).error()));
    return;
  }
  // Removing the older entry first leaves at most one mapping per guid.
  std::erase_if(added_mappings_, [&](const auto& known) { return known.first == parsed->guid; });
  added_mappings_.emplace_back(parsed->guid, r.mapping);
  bool changed = false;
  for (Device& d : devices_) {
    if (!d.connected || lower_case(d.info.guid) != parsed->guid) continue;
    d.info.mapping = r.mapping;
    changed = true;
  }
  if (changed) publish_devices();
  // Succeeds even when no connected device matched; the mapping stays stored for later connects.
  r.reply.send({});
}

// --- simulation ---------------------------------------------------------------------------

ServiceCore::Device* ServiceCore::connected_device(std::uint32_t id) {
  for (Device& d : devices_) {
    if (d.connected && d.info.id == id) return &d;
  }
  return nullptr;
}

bool ServiceCore::update_connections(std::uint64_t now_ns) {
  bool changed = false;
  for (Device& d : devices_) {
    // With connect_after_ms 500 and disconnect_after_ms 2000 a device is present for 500 ms <= t <
    // 2000 ms; a disconnect time at or before the connect time means it never appears.
    const std::uint64_t arrives = d.setup.connect_after_ms * ns_per_ms;
    const std::optional<std::uint64_t> leaves =
        d.setup.disconnect_after_ms ? std::optional(*d.setup.disconnect_after_ms * ns_per_ms) : std::nullopt;
    const bool present = now_ns >= arrives && (!leaves || now_ns < *leaves);
    if (present == d.connected) continue;
    if (present) {
      // Both events are stamped at the scheduled time, not at now, so a late advance still replays
      // reports from the true arrival.
      connect(d, arrives);
    } else {
      disconnect(d, leaves.value_or(now_ns));
    }
    changed = true;
  }
  return changed;
}

void ServiceCore::connect(Device& d, std::uint64_t at_ns) {
  d.connected = true;
  // info is reset from the setup on every connect, so a player index set earlier is lost, while
  // added mappings are applied again below.
  d.info = d.setup.info;
  d.sensors_enabled = false;
  // Seeding from the id makes every connection of a device repeat the same jitter sequence.
  d.rng_state = d.info.id;
  d.frame_seq = 0;
  // A baseline without sensors; the first report's events are measured against it.
  d.input = device_input_at(d.info, at_ns, false);
  d.last_report_ns = at_ns;
  d.next_report_ns = at_ns + next_interval_ns(d);
  d.reported_since_frame = false;
  apply_added_mappings(d);
  if (subscribed_) {
    pending_events_.push_back(GamepadLogEvent{d.info.id, static_cast<double>(at_ns), EventKind::Connection,
                                              "connected", 1});
  }
}

void ServiceCore::disconnect(Device& d, std::uint64_t at_ns) {
  d.connected = false;
  d.reported_since_frame = false;
  if (subscribed_) {
    pending_events_.push_back(GamepadLogEvent{d.info.id, static_cast<double>(at_ns), EventKind::Connection,
                                              "disconnected", 0});
  }
}

void ServiceCore::apply_added_mappings(Device& d) {
  const std::string guid = lower_case(d.info.guid);
  for (const auto& [known_guid, mapping] : added_mappings_) {
    if (known_guid == guid) d.info.mapping = mapping;
  }
}

std::uint64_t ServiceCore::next_interval_ns(Device& d) {
  const double period_ns = 1e9 / d.setup.polling_hz;
  const double jitter_ns = d.setup.jitter_ms * 1e6;
  // At 1000 Hz with 0.1 ms jitter the interval lies in 0.9..1.1 ms. With 5 ms jitter it could go
  // negative, and the floor below raises it to 0.25 ms.
  const double interval = period_ns + next_signed_unit(d.rng_state) * jitter_ns;
  // However large the jitter, reports keep their order and the clock moves on.
  return static_cast<std::uint64_t>(std::llround(std::max(interval, std::max(period_ns / 4.0, 1.0))));
}

void ServiceCore::generate_reports(Device& d, std::uint64_t now_ns) {
  // Worked out once, since the selection cannot change inside the loop.
  const bool measured = polling_ && polling_->id() == d.info.id;
  // Catches up report by report: at 1000 Hz one 10 ms advance yields about ten reports.
  while (d.next_report_ns <= now_ns) {
    const std::uint64_t t = d.next_report_ns;
    DeviceInput input = device_input_at(d.info, t, d.sensors_enabled);
    if (subscribed_) {
      std::vector<GamepadLogEvent> events = input_events(d.info, d.input, input, t);
      pending_events_.insert(pending_events_.end(), std::make_move_iterator(events.begin()),
                             std::make_move_iterator(events.end()));
    }
    if (measured) polling_->record(t);
    d.input = std::move(input);
    d.last_report_ns = t;
    d.reported_since_frame = true;
    d.next_report_ns = t + next_interval_ns(d);
  }
}

// Only connected devices are listed, and the snapshot is updated even when no front end is
// attached.
void ServiceCore::publish_devices() {
  std::vector<ControllerInfo> list;
  for (const Device& d : devices_) {
    if (d.connected) list.push_back(d.info);
  }
  shared_->set_devices(list);
  if (channel_) send(GamepadStream{GamepadStream::Devices{std::move(list)}});
}

void ServiceCore::stream_frames() {
  if (!subscribed_ || !channel_) return;
  for (Device& d : devices_) {
    // One frame per device per advance, carrying only the latest report; reports in between show
    // only as events.
    if (!d.connected || !d.reported_since_frame) continue;
    InputFrame frame;
    frame.id = d.info.id;
    frame.seq = d.frame_seq;
    frame.timestamp_ns = static_cast<double>(d.last_report_ns);
    frame.gamepad = d.input.gamepad;
    frame.joystick = d.input.joystick;
    frame.touches = d.input.touches;
    frame.gyro = d.input.gyro;
    frame.accel = d.input.accel;
    d.frame_seq += 1;
    d.reported_since_frame = false;
    send(GamepadStream{GamepadStream::Frame{std::move(frame)}});
    // The channel was dropped by send; the remaining frames are skipped and the events stay
    // pending until a new channel arrives.
    if (!channel_) return;
  }
  if (pending_events_.empty()) return;
  // Events from different devices are merged by time; the stable sort keeps the order of
  // generation among equal times.
  std::stable_sort(pending_events_.begin(), pending_events_.end(),
                   [](const GamepadLogEvent& a, const GamepadLogEvent& b) { return a.timestamp_ns < b.timestamp_ns; });
  std::vector<GamepadLogEvent> batch;
  // Swapping empties the pending list even if this send fails.
  batch.swap(pending_events_);
  send(GamepadStream{GamepadStream::Events{std::move(batch)}});
}

void ServiceCore::update_polling(std::uint64_t now_ns) {
  if (!polling_ || now_ns < next_polling_update_ns_) return;
  next_polling_update_ns_ = now_ns + POLLING_UPDATE_NS;
  ConnectionKind connection = ConnectionKind::Unknown;
  for (const Device& d : devices_) {
    // The setup's info is read, so the connection kind is known even while the device is
    // disconnected.
    if (d.setup.info.id == polling_->id()) connection = d.setup.info.connection;
  }
  shared_->set_polling(polling_->measure(now_ns, connection));
}

void ServiceCore::send(GamepadStream message) {
  // Once a send fails the channel is dropped, and later sends do nothing until a new Init.
  if (channel_ && !channel_->send(message)) channel_.reset();
}

}  // namespace morlinex::gamepad::standin
