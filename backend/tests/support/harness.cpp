/*
 * Runs commands through the dispatch entry point against a simulated machine and captures their
 * replies and channel messages for tests. CommandHarness owns a sim Machine whose APPDATA points
 * at a private TempDir, an AppState, and two shells built with the same channel factory: one
 * manages the state and one does not. run() builds an Invocation whose CapturingResolver writes
 * into a local Reply, then passes it to invoke_handler. Channels are created on first use by id
 * and reused afterwards, so a test can fetch the RecordingChannel a command sent to. Shells and
 * state are destroyed before the machine.
 */
#include "support/harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "dispatch/invoke_handler.h"
#include "json/parse.h"

namespace morlinex::testing {

// Returns an empty string when the reply is not an object or has no string "code".
std::string Reply::error_code() const {
  if (!value.is_object()) return "";
  const json::Value* code = value.find("code");
  return code && code->is_string() ? code->as_string() : "";
}

// Handles both a bare-string rejection, such as the unknown-command reply, and an object's
// "message" field.
std::string Reply::error_message() const {
  if (value.is_string()) return value.as_string();
  if (!value.is_object()) return "";
  const json::Value* message = value.find("message");
  return message && message->is_string() ? message->as_string() : "";
}

// After close(), messages are dropped and send returns false. Each accepted message wakes any
// wait_for.
bool RecordingChannel::send(json::Text message) {
  std::scoped_lock lock(mutex_);
  if (closed_) return false;
  messages_.push_back(std::move(message.json));
  arrived_.notify_all();
  return true;
}

std::vector<std::string> RecordingChannel::messages() const {
  std::scoped_lock lock(mutex_);
  return messages_;
}

// Waits until count messages arrived or timeout passed, and returns whatever is there either way,
// so callers must check the size.
std::vector<std::string> RecordingChannel::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
  return messages_;
}

void RecordingChannel::close() {
  std::scoped_lock lock(mutex_);
  closed_ = true;
}

// The process-wide counter keeps names distinct within one run, and the random part separates
// concurrent test processes.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("morlinex-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

// Errors are swallowed so the destructor cannot throw.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

class CapturingResolver final : public shell::Resolver {
 public:
  explicit CapturingResolver(Reply& reply) : reply_(reply) {}
  void resolve(json::Text value) override { record(true, std::move(value)); }
  void reject(json::Text value) override { record(false, std::move(value)); }

 private:
  void record(bool resolved, json::Text value) {
    // A second answer is reported as a failure but still overwrites the first.
    EXPECT_FALSE(reply_.answered) << "a call was answered twice";
    reply_.answered = true;
    reply_.resolved = resolved;
    reply_.text = std::move(value.json);
    // The raw text is kept even when it does not parse, and value then stays at its default.
    auto parsed = json::parse(reply_.text);
    EXPECT_TRUE(parsed.has_value()) << "reply is not JSON: " << reply_.text;
    if (parsed) reply_.value = std::move(*parsed);
  }
  Reply& reply_;
};

}  // namespace

CommandHarness::CommandHarness() : machine_(platform::sim::Machine::standard()) { init(); }

// A refused profile records a failure and falls back to the standard machine, so the test still
// runs.
CommandHarness::CommandHarness(std::string_view profile_json) {
  auto machine = platform::sim::Machine::from_profile_text(profile_json);
  if (!machine) {
    ADD_FAILURE() << "machine profile refused: " << machine.error();
    machine_ = platform::sim::Machine::standard();
  } else {
    machine_ = std::move(*machine);
  }
  init();
}

// APPDATA is set before the state and shells exist. The factory captures this, so every shell's
// channels land in this harness's list. Only shell_ manages state_; stateless_shell_ runs commands
// with no state.
void CommandHarness::init() {
  machine_->environment().set("APPDATA", appdata_.path());
  state_ = std::make_shared<AppState>(Settings{});
  auto factory = [this](std::uint32_t id) -> std::shared_ptr<shell::ChannelSink> { return channel(id); };
  shell_ = std::make_unique<shell::Shell>(factory, &machine_->autostart());
  shell_->manage(state_);
  stateless_shell_ = std::make_unique<shell::Shell>(factory, &machine_->autostart());
}

CommandHarness::~CommandHarness() {
  // Workers held by the state stop before the machine they use goes away.
  shell_.reset();
  stateless_shell_.reset();
  state_.reset();
}

// Replaces the state's gamepad sender and shared handle with the new service's. If the profile is
// refused, a default ServiceSetup is used.
gamepad::standin::GamepadService& CommandHarness::start_gamepad_service() {
  auto service = gamepad::standin::start_gamepad_service(machine_->platform().profile);
  if (!service) {
    ADD_FAILURE() << "gamepad service refused the profile: " << service.error();
    service = std::make_unique<gamepad::standin::GamepadService>(gamepad::standin::ServiceSetup{});
  }
  gamepad_service_ = std::move(*service);
  state_->gamepad_tx = gamepad_service_->sender();
  state_->gamepad = gamepad_service_->shared();
  return *gamepad_service_;
}

// Points the state's gamepad sender at a new request channel and gives the test its receiving end,
// replacing any service sender set before.
gamepad::GamepadReceiver CommandHarness::attach_gamepad_receiver() {
  gamepad::RequestChannel channel = gamepad::make_request_channel();
  state_->gamepad_tx = std::move(channel.sender);
  return std::move(channel.receiver);
}

// Searched under the lock, because commands may open channels from other threads. The same id
// always returns the same channel.
std::shared_ptr<RecordingChannel> CommandHarness::channel(std::uint32_t id) {
  std::scoped_lock lock(channels_mutex_);
  for (auto& [known, ch] : channels_) {
    if (known == id) return ch;
  }
  auto ch = std::make_shared<RecordingChannel>();
  channels_.emplace_back(id, ch);
  return ch;
}

Reply CommandHarness::call(std::string_view command, std::string_view args_json) {
  return run(*shell_, command, args_json);
}

Reply CommandHarness::call_without_state(std::string_view command, std::string_view args_json) {
  return run(*stateless_shell_, command, args_json);
}

// invoke_handler returning false means no handler matched. The reply is then filled as a rejection
// carrying the unknown-command message as both value and quoted text.
Reply CommandHarness::run(shell::Shell& shell, std::string_view command, std::string_view args_json) {
  Reply reply;
  shell::Invocation invocation;
  invocation.command = std::string(command);
  invocation.args = parse_or_fail(args_json);
  invocation.resolver = std::make_unique<CapturingResolver>(reply);
  // locks_ is the same object for every call this harness makes.
  CommandContext context{shell, machine_->platform(), locks_};
  const bool handled = invoke_handler(context, std::move(invocation));
  if (!handled) {
    reply.answered = true;
    reply.resolved = false;
    reply.value = json::Value::string(shell::unknown_command_error(command));
    reply.text = "\"" + shell::unknown_command_error(command) + "\"";
  }
  return reply;
}

// Invalid JSON records a failure and yields null, so the call still reaches the command.
json::Value parse_or_fail(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << "not JSON: " << text << (v ? "" : " (" + v.error().text() + ")");
  return v ? std::move(*v) : json::Value::null();
}

}  // namespace morlinex::testing
