#pragma once
// Runs commands in-process on a simulated machine, the way the console host does:
//
//   CommandHarness h;                       // default machine, fresh APPDATA folder
//   auto r = h.call("get_settings");        // r.ok(), r.value (parsed), r.text
//   auto ch = h.channel(1);                 // messages sent to "__CHANNEL__:1"
//   h.start_gamepad_service();              // the stand-in gamepad service (none by default)
//
// The APPDATA folder is a new temporary folder, removed with the harness.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dispatch/command.h"
#include "gamepad/service.h"
#include "gamepad/standin/service.h"
#include "json/value.h"
#include "platform/shell.h"
#include "platform/sim/machine.h"
#include "state/app_state.h"

namespace morlinex::testing {

struct Reply {
  bool answered = false;
  bool resolved = false;   // resolve (true) or reject (false)
  std::string text;        // the JSON text of the value
  json::Value value;       // the same, parsed

  bool ok() const { return answered && resolved; }
  bool shell_error() const { return answered && !resolved && value.is_string(); }
  bool app_error() const { return answered && !resolved && value.is_object(); }
  std::string error_code() const;
  std::string error_message() const;  // the AppError message, or the shell's string
};

/// Collects what a command sends to one channel.
class RecordingChannel final : public shell::ChannelSink {
 public:
  bool send(json::Text message) override;
  std::vector<std::string> messages() const;
  /// Waits until at least `count` messages arrived (or the timeout passed); returns them.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds timeout) const;
  /// From now on every send fails, as when the front end's callback is gone.
  void close();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> messages_;
  bool closed_ = false;
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class CommandHarness {
 public:
  /// The default simulated machine.
  CommandHarness();
  /// A machine from a profile (JSON text); fails the test when the profile is refused.
  explicit CommandHarness(std::string_view profile_json);
  ~CommandHarness();

  Reply call(std::string_view command, std::string_view args_json = "{}");
  /// The same, without a managed AppState.
  Reply call_without_state(std::string_view command, std::string_view args_json = "{}");

  std::shared_ptr<RecordingChannel> channel(std::uint32_t id);

  // --- gamepad service. Without one (the default) every gamepad request fails with
  // "gamepad service is not running" and the controller snapshot stays empty.
  /// Starts the stand-in service for the machine's profile and connects the state to it.
  gamepad::standin::GamepadService& start_gamepad_service();
  /// Connects the state to a bare request channel instead, so the test takes the requests.
  gamepad::GamepadReceiver attach_gamepad_receiver();
  // ---

  platform::sim::Machine& machine() { return *machine_; }
  AppState& state() { return *state_; }
  const std::filesystem::path& appdata() const { return appdata_.path(); }
  std::filesystem::path data_dir() const { return appdata_.path() / "Vantrove" / "Morlinex"; }

 private:
  void init();
  Reply run(shell::Shell& shell, std::string_view command, std::string_view args_json);

  TempDir appdata_;
  std::unique_ptr<platform::sim::Machine> machine_;
  std::shared_ptr<AppState> state_;
  DataFolderLocks locks_;
  std::mutex channels_mutex_;
  std::vector<std::pair<std::uint32_t, std::shared_ptr<RecordingChannel>>> channels_;
  std::unique_ptr<shell::Shell> shell_;
  std::unique_ptr<shell::Shell> stateless_shell_;
  std::unique_ptr<gamepad::standin::GamepadService> gamepad_service_;  // last: stops first
};

/// Parses JSON text or fails the test.
json::Value parse_or_fail(std::string_view text);

}  // namespace morlinex::testing
