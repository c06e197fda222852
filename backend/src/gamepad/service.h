#pragma once
// Where the back end meets the gamepad service, which runs on a thread of its own
// outside the commands: the requests it receives over a channel, the snapshot it
// shares (controller list and polling statistics), and the one-shot reply of a mapping.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "error/error.h"
#include "gamepad/model.h"
#include "gamepad/polling.h"
#include "platform/shell.h"

namespace morlinex::gamepad {

// --- the mapping reply: one message, or the sending end dropped without one ---------

namespace detail {
struct ReplySlot;
struct RequestQueue;
}  // namespace detail

class MappingReplySender {
 public:
  MappingReplySender() = default;
  explicit MappingReplySender(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
  MappingReplySender(MappingReplySender&&) noexcept = default;
  MappingReplySender& operator=(MappingReplySender&& other) noexcept;
  MappingReplySender(const MappingReplySender&) = delete;
  MappingReplySender& operator=(const MappingReplySender&) = delete;
  /// Dropping the sender unanswered tells the waiting side that no answer will come.
  ~MappingReplySender();

  /// Delivers the answer; later calls do nothing.
  void send(AppResult<void> result);

 private:
  void release();
  std::shared_ptr<detail::ReplySlot> slot_;
};

class MappingReplyReceiver {
 public:
  explicit MappingReplyReceiver(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}

  /// Blocks, without a time limit, until the answer arrives; none when the sending end
  /// was dropped unanswered.
  std::optional<AppResult<void>> wait();

 private:
  std::shared_ptr<detail::ReplySlot> slot_;
};

struct MappingReplyChannel {
  MappingReplySender sender;
  MappingReplyReceiver receiver;
};

MappingReplyChannel make_mapping_reply_channel();

// --- requests ------------------------------------------------------------------------

struct GamepadCommand {
  struct Init {
    shell::Channel<GamepadStream> channel;
  };
  struct Subscribe {};
  struct Unsubscribe {};
  struct SelectPollingDevice {
    std::optional<std::uint32_t> id;
    std::uint8_t window_secs = 0;
  };
  struct Rumble {
    std::uint32_t id = 0;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    std::uint32_t duration_ms = 0;
  };
  struct RumbleTriggers {
    std::uint32_t id = 0;
    std::uint16_t left = 0;
    std::uint16_t right = 0;
    std::uint32_t duration_ms = 0;
  };
  struct StopRumble {
    std::uint32_t id = 0;
  };
  struct SetLed {
    std::uint32_t id = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
  };
  struct SetPlayerIndex {
    std::uint32_t id = 0;
    std::uint16_t index = 0;
  };
  struct SetSensors {
    std::uint32_t id = 0;
    bool enabled = false;
  };
  struct AddMapping {
    std::string mapping;
    MappingReplySender reply;
  };

  std::variant<Init, Subscribe, Unsubscribe, SelectPollingDevice, Rumble, RumbleTriggers, StopRumble, SetLed,
               SetPlayerIndex, SetSensors, AddMapping>
      request;
};

/// "SetLed id=3 r=255 g=0 b=64": one line naming a request and its values.
std::string describe_request(const GamepadCommand& command);

/// The sending end of the request channel. Copies share the one channel; any thread may
/// send without further locking. A default-made sender is connected to nothing.
class GamepadSender {
 public:
  GamepadSender() = default;
  explicit GamepadSender(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}

  /// Queues the request; false (and the request is dropped) once the receiving end is gone.
  bool send(GamepadCommand command) const;

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

/// The service's end. Requests come out in the order they were sent. Closing it (or
/// dropping it) makes every later send fail, and drops the requests not yet taken.
class GamepadReceiver {
 public:
  explicit GamepadReceiver(std::shared_ptr<detail::RequestQueue> queue) : queue_(std::move(queue)) {}
  GamepadReceiver(GamepadReceiver&&) noexcept = default;
  GamepadReceiver& operator=(GamepadReceiver&& other) noexcept;
  GamepadReceiver(const GamepadReceiver&) = delete;
  GamepadReceiver& operator=(const GamepadReceiver&) = delete;
  ~GamepadReceiver();

  std::optional<GamepadCommand> try_receive();
  /// The next request, waiting until `deadline` or until `stop` is requested.
  std::optional<GamepadCommand> receive_until(std::stop_token stop, std::chrono::steady_clock::time_point deadline);
  void close();

 private:
  std::shared_ptr<detail::RequestQueue> queue_;
};

struct RequestChannel {
  GamepadSender sender;
  GamepadReceiver receiver;
};

/// An unbounded channel: sending never waits.
RequestChannel make_request_channel();

/// Hands one request to the service without waiting for it to be carried out.
AppResult<void> send_gamepad_command(const GamepadSender& sender, GamepadCommand command);

/// Sends the mapping and waits, without a time limit, for the service's answer, which
/// is passed on unchanged.
AppResult<void> add_controller_mapping(const GamepadSender& sender, std::string mapping);

// --- the shared snapshot ----------------------------------------------------------------

/// What the service shares with the commands: the connected controllers and the latest
/// statistics of the controller selected for polling. Only the service writes it; every
/// access copies under the one lock, which is never held together with another lock.
class GamepadShared {
 public:
  /// A deep copy of the connected controllers.
  std::vector<ControllerInfo> devices() const;
  /// The latest statistics when they describe controller `id`; none otherwise.
  std::optional<PollingStats> polling_stats_for(std::uint32_t id) const;

  void set_devices(std::vector<ControllerInfo> devices);
  void set_polling(std::optional<PollingStats> polling);

 private:
  mutable std::mutex mutex_;
  std::vector<ControllerInfo> devices_;
  std::optional<PollingStats> polling_;
};

}  // namespace morlinex::gamepad
