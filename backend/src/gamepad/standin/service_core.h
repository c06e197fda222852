#pragma once
// What the stand-in gamepad service does, apart from its thread: it takes requests and
// advances the simulated controllers to a point on its own nanosecond clock. The thread
// (service.h) feeds it the wall clock; tests drive it with chosen times.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamepad/service.h"
#include "gamepad/standin/device_model.h"
#include "gamepad/standin/polling_sampler.h"
#include "gamepad/standin/setup.h"

namespace morlinex::gamepad::standin {

/// Receives one line per request, as the service takes it.
using RequestTrace = std::function<void(std::string_view line)>;

/// The service thread advances the simulation this often, which paces the frames (and
/// event batches): 100 Hz per device at most.
inline constexpr std::uint64_t FRAME_PERIOD_NS = 10'000'000;
/// The polling statistics are recomputed this often.
inline constexpr std::uint64_t POLLING_UPDATE_NS = 200'000'000;

class ServiceCore {
 public:
  /// Controllers present from the start are connected (and shared) at once.
  ServiceCore(ServiceSetup setup, std::shared_ptr<GamepadShared> shared, RequestTrace trace = {});

  void handle(GamepadCommand command, std::uint64_t now_ns);
  /// Hot-plug and the reports up to `now_ns`; then, while subscribed, one frame for each
  /// controller that reported since the last advance and one batch of the new events;
  /// then the polling statistics when they are due.
  void advance(std::uint64_t now_ns);

 private:
  struct Device {
    SimulatedController setup;
    ControllerInfo info;  // as currently reported (player index, mapping)
    bool connected = false;
    bool sensors_enabled = false;
    std::uint64_t next_report_ns = 0;
    std::uint64_t last_report_ns = 0;
    std::uint64_t rng_state = 0;
    bool reported_since_frame = false;
    double frame_seq = 0;
    DeviceInput input;
  };

  void handle_request(GamepadCommand::Init& r);
  void handle_request(GamepadCommand::Subscribe& r);
  void handle_request(GamepadCommand::Unsubscribe& r);
  void handle_request(GamepadCommand::SelectPollingDevice& r);
  void handle_request(GamepadCommand::Rumble& r);
  void handle_request(GamepadCommand::RumbleTriggers& r);
  void handle_request(GamepadCommand::StopRumble& r);
  void handle_request(GamepadCommand::SetLed& r);
  void handle_request(GamepadCommand::SetPlayerIndex& r);
  void handle_request(GamepadCommand::SetSensors& r);
  void handle_request(GamepadCommand::AddMapping& r);

  Device* connected_device(std::uint32_t id);
  bool update_connections(std::uint64_t now_ns);
  void connect(Device& d, std::uint64_t at_ns);
  void disconnect(Device& d, std::uint64_t at_ns);
  void generate_reports(Device& d, std::uint64_t now_ns);
  std::uint64_t next_interval_ns(Device& d);
  void apply_added_mappings(Device& d);
  void publish_devices();
  void stream_frames();
  void update_polling(std::uint64_t now_ns);
  /// Sends on the installed channel; a front end that is gone loses its channel.
  void send(GamepadStream message);

  std::vector<Device> devices_;
  std::shared_ptr<GamepadShared> shared_;
  RequestTrace trace_;
  std::optional<shell::Channel<GamepadStream>> channel_;
  bool subscribed_ = false;
  std::vector<GamepadLogEvent> pending_events_;
  std::optional<PollingWindow> polling_;
  std::uint64_t now_ns_ = 0;
  std::uint64_t next_polling_update_ns_ = 0;
  std::vector<std::pair<std::string, std::string>> added_mappings_;  // guid (lower-case), mapping
};

}  // namespace morlinex::gamepad::standin
