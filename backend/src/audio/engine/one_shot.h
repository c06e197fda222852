#pragma once
// A channel that carries at most one message from one thread to another. The receiver
// learns when the sender is gone without sending, so a dropped request ends its wait
// at once instead of running into the deadline.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace morlinex::audio {

enum class ReceiveFailure : std::uint8_t { TimedOut, Disconnected };

namespace detail {
template <class T>
struct OneShotState {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<T> message;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      disconnect();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotSender() { disconnect(); }

  /// False when the receiver is gone (the message is dropped) or a message was sent before.
  bool send(T message) {
    if (!state_) return false;
    std::scoped_lock lock(state_->lock);
    if (state_->receiver_gone || state_->message) return false;
    state_->message = std::move(message);
    state_->changed.notify_all();
    return true;
  }

 private:
  void disconnect() {
    if (!state_) return;
    {
      std::scoped_lock lock(state_->lock);
      state_->sender_gone = true;
    }
    state_->changed.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) = delete;
  ~OneShotReceiver() {
    if (!state_) return;
    std::scoped_lock lock(state_->lock);
    state_->receiver_gone = true;
  }

  /// The message, or why none came: the deadline passed (none: wait without one) or the
  /// sender went away without sending.
  std::expected<T, ReceiveFailure> receive_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(state_->lock);
    auto ready = [&] { return state_->message.has_value() || state_->sender_gone; };
    if (deadline) {
      if (!state_->changed.wait_until(lock, *deadline, ready)) return std::unexpected(ReceiveFailure::TimedOut);
    } else {
      state_->changed.wait(lock, ready);
    }
    if (!state_->message) return std::unexpected(ReceiveFailure::Disconnected);
    return std::exchange(state_->message, std::nullopt).value();
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace morlinex::audio
