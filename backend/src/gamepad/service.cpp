/*
 * Implements the request channel into the gamepad service thread, the one-shot reply of a mapping,
 * and the snapshot the service publishes. Every GamepadSender copy appends to one RequestQueue
 * that the single GamepadReceiver drains in order until close shuts it. An AddMapping request
 * carries the sending end of a ReplySlot, so add_controller_mapping queues the command first and
 * then blocks until the service answers or the command is destroyed unanswered. GamepadShared
 * copies its data in and out under one mutex.
 */
#include "gamepad/service.h"

#include <condition_variable>

namespace morlinex::gamepad {

namespace detail {

// result keeps the first answer sent; sender_gone turns true once the sending end is released,
// answered or not, so a waiter wakes in either case.
struct ReplySlot {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<AppResult<void>> result;
  bool sender_gone = false;
};

// condition_variable_any is required because receive_until waits with a stop_token. open goes
// false for good once the receiver closes.
struct RequestQueue {
  std::mutex mutex;
  std::condition_variable_any arrived;
  std::deque<GamepadCommand> pending;
  bool open = true;
};

}  // namespace detail

// --- mapping reply ---------------------------------------------------------------------

MappingReplySender& MappingReplySender::operator=(MappingReplySender&& other) noexcept {
  if (this != &other) {
    // Releasing first wakes whoever waits on the slot this sender held, telling them no answer
    // will come, before the other sender's slot is taken over.
    release();
    slot_ = std::move(other.slot_);
  }
  return *this;
}

MappingReplySender::~MappingReplySender() { release(); }

void MappingReplySender::send(AppResult<void> result) {
  if (!slot_) return;
  {
    std::scoped_lock lock(slot_->mutex);
    // A second send leaves the first answer in place and its own result is discarded.
    if (!slot_->result) slot_->result = std::move(result);
  }
  slot_->changed.notify_all();
}

void MappingReplySender::release() {
  if (!slot_) return;
  {
    std::scoped_lock lock(slot_->mutex);
    // This is set even after an answer was sent, and wait checks result first, so a delivered
    // answer still wins over the drop.
    slot_->sender_gone = true;
  }
  slot_->changed.notify_all();
  slot_.reset();
}

std::optional<AppResult<void>> MappingReplyReceiver::wait() {
  std::unique_lock lock(slot_->mutex);
  slot_->changed.wait(lock, [&] { return slot_->result.has_value() || slot_->sender_gone; });
  return std::move(slot_->result);
}

MappingReplyChannel make_mapping_reply_channel() {
  auto slot = std::make_shared<detail::ReplySlot>();
  return MappingReplyChannel{MappingReplySender(slot), MappingReplyReceiver(slot)};
}

// --- requests ----------------------------------------------------------------------------

namespace {

std::string optional_id(const std::optional<std::uint32_t>& id) { return id ? std::to_string(*id) : "none"; }

// There is one overload per request alternative, as std::visit needs all of them. Narrow fields
// pass through std::to_string as numbers, giving r=255 rather than a character, and Init prints no
// channel.
struct RequestDescriber {
  using C = GamepadCommand;
  std::string operator()(const C::Init&) const { return "Init"; }
  std::string operator()(const C::Subscribe&) const { return "Subscribe"; }
  std::string operator()(const C::Unsubscribe&) const { return "Unsubscribe"; }
  // With no id and a 5-second window this reads "SelectPollingDevice id=none windowSecs=5".
  std::string operator()(const C::SelectPollingDevice& r) const {
    return "SelectPollingDevice id=" + optional_id(r.id) + " windowSecs=" + std::to_string(r.window_secs);
  }
  std::string operator()(const C::Rumble& r) const {
    return "Rumble id=" + std::to_string(r.id) + " low=" + std::to_string(r.low) + " high=" + std::to_string(r.high) +
           " durationMs=" + std::to_string(r.duration_ms);
  }
  std::string operator()(const C::RumbleTriggers& r) const {
    return "RumbleTriggers id=" + std::to_string(r.id) + " left=" + std::to_string(r.left) +
           " right=" + std::to_string(r.right) + " durationMs=" + std::to_string(r.duration_ms);
  }
  std::string operator()(const C::StopRumble& r) const { return "StopRumble id=" + std::to_string(r.id); }
  std::string operator()(const C::SetLed& r) const {
    return "SetLed id=" + std::to_string(r.id) + " r=" + std::to_string(r.r) + " g=" + std::to_string(r.g) +
           " b=" + std::to_string(r.b);
  }
  std::string operator()(const C::SetPlayerIndex& r) const {
    return "SetPlayerIndex id=" + std::to_string(r.id) + " index=" + std::to_string(r.index);
  }
  std::string operator()(const C::SetSensors& r) const {
    return "SetSensors id=" + std::to_string(r.id) + " enabled=" + (r.enabled ? "true" : "false");
  }
  std::string operator()(const C::AddMapping& r) const { return "AddMapping mapping=" + r.mapping; }
};

}  // namespace

std::string describe_request(const GamepadCommand& command) { return std::visit(RequestDescriber{}, command.request); }

bool GamepadSender::send(GamepadCommand command) const {
  if (!queue_) return false;
  {
    std::scoped_lock lock(queue_->mutex);
    if (!queue_->open) return false;  // `command` is dropped on return, outside the lock
    queue_->pending.push_back(std::move(command));
  }
  queue_->arrived.notify_one();
  return true;
}

GamepadReceiver& GamepadReceiver::operator=(GamepadReceiver&& other) noexcept {
  if (this != &other) {
    close();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

GamepadReceiver::~GamepadReceiver() { close(); }

std::optional<GamepadCommand> GamepadReceiver::try_receive() {
  if (!queue_) return std::nullopt;
  std::scoped_lock lock(queue_->mutex);
  if (queue_->pending.empty()) return std::nullopt;
  GamepadCommand next = std::move(queue_->pending.front());
  queue_->pending.pop_front();
  return next;
}

std::optional<GamepadCommand> GamepadReceiver::receive_until(std::stop_token stop,
                                                             std::chrono::steady_clock::time_point deadline) {
  if (!queue_) return std::nullopt;
  std::unique_lock lock(queue_->mutex);
  // With a stop_token, wait_until returns the predicate's value, so a request already queued is
  // still returned after a stop or the deadline. The result is none only when the queue is empty
  // at that moment.
  if (!queue_->arrived.wait_until(lock, stop, deadline, [&] { return !queue_->pending.empty(); })) {
    return std::nullopt;
  }
  GamepadCommand next = std::move(queue_->pending.front());
  queue_->pending.pop_front();
  return next;
}

void GamepadReceiver::close() {
  if (!queue_) return;
  std::deque<GamepadCommand> dropped;
  {
    std::scoped_lock lock(queue_->mutex);
    // From here on every send returns false, so nothing new can land in the deque that is swapped
    // out.
    queue_->open = false;
    dropped.swap(queue_->pending);
  }
  // Requests never taken are dropped here, outside the lock: a waiting mapping call
  // learns from its dropped reply end that no answer will come.
  queue_.reset();
}

RequestChannel make_request_channel() {
  auto queue = std::make_shared<detail::RequestQueue>();
  return RequestChannel{GamepadSender(queue), GamepadReceiver(queue)};
}

AppResult<void> send_gamepad_command(const GamepadSender& sender, GamepadCommand command) {
  if (!sender.send(std::move(command))) {
    return std::unexpected(make_app_error(ErrorCode::Device, "gamepad service is not running"));
  }
  return {};
}

AppResult<void> add_controller_mapping(const GamepadSender& sender, std::string mapping) {
  MappingReplyChannel reply = make_mapping_reply_channel();
  // The reply sender travels inside the command. If queueing fails, TRY returns the Device error
  // and the command, reply end included, is dropped without any wait.
  TRY(send_gamepad_command(sender, GamepadCommand{GamepadCommand::AddMapping{std::move(mapping),
                                                                             std::move(reply.sender)}}));
  std::optional<AppResult<void>> answer = reply.receiver.wait();
  // None means the command was destroyed unanswered, for example when close dropped it before the
  // service took it.
  if (!answer) return std::unexpected(make_app_error(ErrorCode::Device, "gamepad service did not reply to mapping"));
  return std::move(*answer);
}

// --- shared snapshot ------------------------------------------------------------------------

std::vector<ControllerInfo> GamepadShared::devices() const {
  std::scoped_lock lock(mutex_);
  return devices_;
}

std::optional<PollingStats> GamepadShared::polling_stats_for(std::uint32_t id) const {
  std::scoped_lock lock(mutex_);
  // Both a snapshot for another controller and no snapshot at all give none.
  if (polling_ && polling_->id == id) return polling_;
  return std::nullopt;
}

void GamepadShared::set_devices(std::vector<ControllerInfo> devices) {
  {
    std::scoped_lock lock(mutex_);
    devices_.swap(devices);
  }
  // `devices` now holds the previous list, released outside the lock.
}

void GamepadShared::set_polling(std::optional<PollingStats> polling) {
  std::scoped_lock lock(mutex_);
  // The previous stats end up in the parameter, which is destroyed only after the lock is released
  // on return.
  polling_.swap(polling);
}

}  // namespace morlinex::gamepad
