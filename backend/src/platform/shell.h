#pragma once
// The web-view shell, as the back end meets it: invocations with JSON arguments and a
// one-shot resolver, managed state looked up by type, streaming channels named by the
// front end, and the running application's auto-start facility. The console host is
// the stand-in that implements the transport.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "json/value.h"
#include "json/write.h"
#include "platform/autostart.h"

namespace morlinex::shell {

class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual void resolve(json::Text value) = 0;
  virtual void reject(json::Text value) = 0;
};

struct Invocation {
  std::string command;
  json::Value args = json::Value::object();
  std::unique_ptr<Resolver> resolver;
};

/// One front-end callback. Messages arrive there in the order they were sent.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  /// False once the callback can no longer be reached.
  virtual bool send(json::Text message) = 0;
};

template <class T>
class Channel {
 public:
  Channel() = default;
  explicit Channel(std::shared_ptr<ChannelSink> sink) : sink_(std::move(sink)) {}
  bool send(const T& message) const { return sink_ && sink_->send(json::to_json_text(message)); }
  const std::shared_ptr<ChannelSink>& sink() const { return sink_; }

 private:
  std::shared_ptr<ChannelSink> sink_;
};

// The shell's own failures reject a call with a plain string.
std::string unknown_command_error(std::string_view command);
std::string missing_state_error(std::string_view command, std::string_view type_name);
std::string missing_argument_error(std::string_view command, std::string_view key);
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

/// Channel names have the form "__CHANNEL__:<n>" with n in decimal.
std::expected<std::uint32_t, std::string> parse_channel_name(const json::Value& argument);

class Shell {
 public:
  using ChannelFactory = std::function<std::shared_ptr<ChannelSink>(std::uint32_t id)>;

  explicit Shell(ChannelFactory channels, platform::AutoStart* autostart = nullptr)
      : channels_(std::move(channels)), autostart_(autostart) {}

  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::scoped_lock lock(mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }

  template <class T>
  std::shared_ptr<T> state() const {
    std::scoped_lock lock(mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  /// The channel a front-end callback name stands for; the reason when it is no channel name.
  std::expected<std::shared_ptr<ChannelSink>, std::string> channel(const json::Value& argument) const;

  /// The auto-start facility registered with the running application.
  platform::AutoStart* autostart() const { return autostart_; }

 private:
  ChannelFactory channels_;
  platform::AutoStart* autostart_;
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace morlinex::shell
