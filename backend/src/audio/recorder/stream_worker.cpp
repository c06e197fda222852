#include "audio/recorder/stream_worker.h"

#include <string>
#include <system_error>

namespace morlinex::audio::recorder {

StreamWorker::StreamWorker(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

StreamWorker::~StreamWorker() { stop(); }

void StreamWorker::stop() {
  if (stop_) stop_->exchange(true);
  if (thread_.joinable()) thread_.join();
}

void replace_worker(WorkerSlot& slot, StreamWorker next) {
  std::scoped_lock lock(slot.lock);
  slot.worker.reset();  // stops and joins the previous worker first
  slot.worker.emplace(std::move(next));
}

void stop_worker(WorkerSlot& slot) {
  std::scoped_lock lock(slot.lock);
  slot.worker.reset();
}

AppResult<StreamWorker> start_reporting_worker(std::string_view spawn_error, std::string_view timeout_error,
                                               WorkerBody body, std::chrono::steady_clock::duration timeout) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto [sender, report] = make_one_shot<StartupReport>();
  std::thread thread;
  try {
    thread = std::thread([body = std::move(body), sender = std::move(sender), stop]() mutable {
      body(std::move(sender), *stop);
    });
  } catch (const std::system_error& e) {
    return std::unexpected(AppError{ErrorCode::Internal, std::string(spawn_error) + ": " + e.what()});
  }

  auto received = report.receive_until(std::chrono::steady_clock::now() + timeout);
  if (!received) {
    // Too slow, or ended without a word: a report that comes after this is dropped with
    // the channel, and a thread that did start finds the stop flag set.
    stop->store(true);
    thread.join();
    return std::unexpected(make_app_error(ErrorCode::Device, timeout_error));
  }
  if (!*received) {
    thread.join();  // it ends right after reporting the failure
    return std::unexpected(std::move(*received).error());
  }
  return StreamWorker(std::move(stop), std::move(thread));
}

}  // namespace morlinex::audio::recorder
