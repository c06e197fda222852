#pragma once
// The stand-in gamepad service: the thread that, in the real application, owns the
// controllers. It holds the receiving end of the request channel and writes the shared
// snapshot; the console host and the tests start it and connect AppState to it.

#include <expected>
#include <memory>
#include <string>
#include <thread>

#include "gamepad/service.h"
#include "gamepad/standin/service_core.h"
#include "gamepad/standin/setup.h"
#include "json/value.h"

namespace morlinex::gamepad::standin {

class GamepadService {
 public:
  /// Starts the thread at once.
  explicit GamepadService(ServiceSetup setup, RequestTrace trace = {});
  /// Stops the thread and closes the receiving end.
  ~GamepadService();
  GamepadService(const GamepadService&) = delete;
  GamepadService& operator=(const GamepadService&) = delete;

  /// The sending end for AppState::gamepad_tx.
  const GamepadSender& sender() const { return sender_; }
  /// The snapshot for AppState::gamepad.
  const std::shared_ptr<GamepadShared>& shared() const { return shared_; }

  /// Ends the service: from then on every request fails with "gamepad service is not
  /// running", requests not yet taken are dropped, and the snapshot stays as it was.
  void stop();

 private:
  GamepadService(RequestChannel channel, ServiceSetup setup, RequestTrace trace);
  void run(std::stop_token stop);

  std::shared_ptr<GamepadShared> shared_;
  GamepadSender sender_;
  GamepadReceiver receiver_;
  ServiceCore core_;
  std::jthread thread_;  // last: it starts once everything it uses exists
};

/// A service for the machine profile's "gamepad" section (or the embedded default). The
/// requests go to `trace` only when the section sets "traceRequests".
std::expected<std::unique_ptr<GamepadService>, std::string> start_gamepad_service(const json::Value& profile,
                                                                                  RequestTrace trace = {});

}  // namespace morlinex::gamepad::standin
