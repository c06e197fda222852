// The console host: the desktop start-up and a stand-in for the web-view shell.
//
// It creates the one AppState, then reads one JSON call per line from standard input,
//   {"id": <any JSON>, "cmd": "<name>", "args": {...}}
// delivers each on a thread of its own, as a shell would, and writes one compact JSON
// line per answer and per channel message:
//   {"id": ..., "status": "ok", "data": ...}    {"id": ..., "status": "error", "error": ...}
//   {"channel": "__CHANNEL__:<n>", "message": ...}
// At end of input it waits for the calls under way, stops what runs and exits 0.

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/call_threads.h"
#include "dispatch/invoke_handler.h"
#include "gamepad/standin/service.h"
#include "json/parse.h"
#include "json/write.h"
#include "platform/console.h"
#include "platform/host_platform.h"
#include "platform/shell.h"
#include "settings/settings.h"
#include "state/app_state.h"

namespace {

using namespace morlinex;

/// Standard output, one whole line at a time.
class LineOutput {
 public:
  bool write_line(const std::string& line) {
    std::scoped_lock lock(mutex_);
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return false;
    if (std::fputc('\n', stdout) == EOF) return false;
    return std::fflush(stdout) == 0;
  }

 private:
  std::mutex mutex_;
};

class OutputChannel final : public shell::ChannelSink {
 public:
  OutputChannel(LineOutput& out, std::uint32_t id) : out_(out), name_("__CHANNEL__:" + std::to_string(id)) {}

  bool send(json::Text message) override {
    json::Writer w;
    w.begin_object();
    w.key("channel");
    w.string(name_);
    w.key("message");
    w.raw(message.json);
    w.end_object();
    return out_.write_line(w.take());
  }

 private:
  LineOutput& out_;
  std::string name_;
};

// Writes the answer line of one call; the host answers calls that no command answered.
class LineResolver final : public shell::Resolver {
 public:
  LineResolver(LineOutput& out, json::Value id, std::shared_ptr<std::atomic<bool>> answered)
      : out_(out), id_(std::move(id)), answered_(std::move(answered)) {}

  void resolve(json::Text value) override { write("ok", "data", value); }
  void reject(json::Text value) override { write("error", "error", value); }

  void reject_with_text(std::string_view text) {
    json::Writer w;
    w.string(text);
    reject(w.text());
  }

 private:
  void write(std::string_view status, std::string_view key, const json::Text& value) {
    if (answered_->exchange(true)) return;  // one answer per call
    json::Writer w;
    w.begin_object();
    w.key("id");
    w.value(id_);
    w.key("status");
    w.string(status);
    w.key(key);
    w.raw(value.json);
    w.end_object();
    out_.write_line(w.take());
  }

  LineOutput& out_;
  json::Value id_;
  std::shared_ptr<std::atomic<bool>> answered_;
};

struct HostArguments {
  platform::HostOptions options;
  std::optional<std::string> error;
};

HostArguments parse_arguments(int argc, char** argv) {
  HostArguments parsed;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--machine" && k + 1 < argc) {
      parsed.options.machine_profile_path = argv[++k];
    } else {
      parsed.error = "usage: morlinex_host [--machine PROFILE.json] < calls.jsonl";
    }
  }
  return parsed;
}

void handle_line(CommandContext& context, LineOutput& out, const std::string& line) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto call = json::parse(line);
  if (!call || !call->is_object()) {
    LineResolver(out, json::Value::null(), answered)
        .reject_with_text(call ? "a call must be a JSON object" : "invalid call: " + call.error().text());
    return;
  }
  // A line that is no call is answered under a null id, like one that is not JSON.
  const json::Value* cmd = call->find("cmd");
  if (cmd == nullptr || !cmd->is_string()) {
    LineResolver(out, json::Value::null(), answered).reject_with_text("a call needs a string \"cmd\"");
    return;
  }
  const json::Value* id_member = call->find("id");
  const json::Value id = id_member ? *id_member : json::Value::null();
  shell::Invocation invocation;
  invocation.command = cmd->as_string();
  if (const json::Value* args = call->find("args")) invocation.args = *args;
  invocation.resolver = std::make_unique<LineResolver>(out, id, answered);
  const std::string name = invocation.command;
  const bool handled = invoke_handler(context, std::move(invocation));
  if (!answered->load()) {
    LineResolver(out, id, answered)
        .reject_with_text(handled ? "command " + name + " ended without answering" : shell::unknown_command_error(name));
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_console_streams();
  const HostArguments arguments = parse_arguments(argc, argv);
  if (arguments.error) {
    std::cerr << *arguments.error << '\n';
    return 2;
  }
  auto platform = platform::make_host_platform(arguments.options);
  if (!platform) {
    std::cerr << "morlinex_host: " << platform.error() << '\n';
    return 1;
  }

  StartupSettings startup = load_startup_settings(**platform);
  if (startup.warning) std::cerr << "morlinex_host: " << *startup.warning << '\n';

  LineOutput out;
  DataFolderLocks data_locks;
  {
    // --- the gamepad service (a stand-in here) runs beside the commands, reached
    // through AppState's request sender and shared snapshot.
    auto gamepad_service = gamepad::standin::start_gamepad_service(
        (*platform)->profile, [](std::string_view line) { std::cerr << "gamepad service: " << line << std::endl; });
    if (!gamepad_service) {
      std::cerr << "morlinex_host: " << gamepad_service.error() << '\n';
      return 1;
    }
    auto state = std::make_shared<AppState>(startup.settings);
    state->gamepad_tx = (*gamepad_service)->sender();
    state->gamepad = (*gamepad_service)->shared();
    // ---

    shell::Shell shell([&out](std::uint32_t id) { return std::make_shared<OutputChannel>(out, id); },
                       (*platform)->autostart.get());
    shell.manage(std::move(state));
    CommandContext context{shell, **platform, data_locks};

    {
      CallThreads calls;  // joins every call when input ends
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        calls.start([&context, &out, line = std::move(line)] { handle_line(context, out, line); });
      }
    }
    (*gamepad_service)->stop();
  }  // the shell releases AppState here, which stops every worker it holds
  return 0;
}
