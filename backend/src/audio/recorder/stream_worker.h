#pragma once
// A stoppable audio worker thread (clip playback, input monitoring): a stop flag shared
// with the thread and the thread's join handle. Dropping the worker stops and joins it.
//
//   StreamWorker worker = TRY(start_reporting_worker(spawn_error, timeout_error, body));
//   worker.stop();   // or let it go out of scope
//
// The thread's body reports its start-up (success or an AppError) once; the starter
// waits at most five seconds for that report.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "audio/engine/one_shot.h"
#include "error/error.h"

namespace morlinex::audio::recorder {

class StreamWorker {
 public:
  StreamWorker(std::shared_ptr<std::atomic<bool>> stop, std::thread thread);
  StreamWorker(StreamWorker&& other) noexcept = default;
  // A slot replaces its worker by stopping the old one first, never by assignment.
  StreamWorker& operator=(StreamWorker&&) = delete;
  StreamWorker(const StreamWorker&) = delete;
  ~StreamWorker();

  /// Sets the stop flag and joins the thread if it has not been joined yet. Idempotent.
  void stop();

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;  // joinable until joined
};

/// The `player` and `monitor` slots of AppState: at most one worker each.
struct WorkerSlot {
  std::mutex lock;
  std::optional<StreamWorker> worker;
};

/// Stops and joins the slot's worker, if any, then stores `next`, all under the slot's
/// lock, so that concurrent replacements are serialised and one worker remains.
void replace_worker(WorkerSlot& slot, StreamWorker next);
/// Takes the slot's worker out and stops and joins it, holding the slot's lock.
void stop_worker(WorkerSlot& slot);

using StartupReport = AppResult<void>;
/// The body of a worker thread: reports its start-up once, then runs until `stop`.
using WorkerBody = std::move_only_function<void(OneShotSender<StartupReport> report, const std::atomic<bool>& stop)>;

inline constexpr std::chrono::seconds worker_start_timeout{5};

/// Starts `body` on a new thread and waits for its report. A refused thread gives
/// "INTERNAL" `spawn_error` + ": " + the system's text; a failure report is returned as
/// it is, after the join; no report within the timeout (or a thread that ended without
/// one) sets the stop flag, joins and gives "DEVICE" `timeout_error`.
AppResult<StreamWorker> start_reporting_worker(std::string_view spawn_error, std::string_view timeout_error,
                                               WorkerBody body,
                                               std::chrono::steady_clock::duration timeout = worker_start_timeout);

}  // namespace morlinex::audio::recorder
