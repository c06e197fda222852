/*
 * Runs a ServiceCore on its own thread, giving it requests from the channel and a periodic tick
 * from a steady clock that starts at zero when the thread starts. The loop waits for a request
 * until the next tick is due, so requests are handled as they arrive while advances keep to the
 * frame period. stop ends and joins the thread before closing the receiver.
 */
#include "gamepad/standin/service.h"

#include <chrono>

#include "platform/threads.h"

namespace morlinex::gamepad::standin {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

GamepadService::GamepadService(ServiceSetup setup, RequestTrace trace)
    : GamepadService(make_request_channel(), std::move(setup), std::move(trace)) {}

GamepadService::GamepadService(RequestChannel channel, ServiceSetup setup, RequestTrace trace)
    : shared_(std::make_shared<GamepadShared>()),
      sender_(std::move(channel.sender)),
      receiver_(std::move(channel.receiver)),
      core_(std::move(setup), shared_, std::move(trace)),
      thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

GamepadService::~GamepadService() { stop(); }

void GamepadService::stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    // Joining before closing ensures the core is no longer handling a request when the receiver
    // closes.
    thread_.join();
  }
  receiver_.close();
}

void GamepadService::run(std::stop_token stop) {
  platform::set_current_thread_name("gamepad-service");
  const Clock::time_point start = Clock::now();
  const auto service_clock_ns = [start] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  };
  const auto period = std::chrono::nanoseconds(FRAME_PERIOD_NS);
  Clock::time_point next_tick = start + period;
  while (!stop.stop_requested()) {
    if (std::optional<GamepadCommand> command = receiver_.receive_until(stop, next_tick)) {
      core_.handle(std::move(*command), service_clock_ns());
    }
    const Clock::time_point now = Clock::now();
    // A request that came before the tick goes back to waiting without an advance.
    if (now < next_tick) continue;
    core_.advance(service_clock_ns());
    next_tick += period;
    // For a tick 35 ms late, next_tick + 10 ms still lies in the past, so it moves to now + 10 ms
    // instead of running several advances back to back.
    if (next_tick <= now) next_tick = now + period;  // behind (a loaded machine): skip, don't race
  }
}

std::expected<std::unique_ptr<GamepadService>, std::string> start_gamepad_service(const json::Value& profile,
                                                                                  RequestTrace trace) {
  auto setup = service_setup_from_profile(profile);
  if (!setup) return std::unexpected(std::move(setup).error());
  // Without "traceRequests" the given trace is dropped, so no lines are written.
  if (!setup->trace_requests) trace = nullptr;
  return std::make_unique<GamepadService>(std::move(*setup), std::move(trace));
}

}  // namespace morlinex::gamepad::standin
