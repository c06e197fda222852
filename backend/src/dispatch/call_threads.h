#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace morlinex {

// The threads the calls run on. A finished call's thread is joined when the next call
// arrives, so a long session does not pile up ended threads until the system refuses
// new ones; the rest are joined when the input ends.
class CallThreads {
 public:
  CallThreads() = default;
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;
  ~CallThreads() {
    for (Worker& w : workers_) w.thread.join();
  }

  /// Runs the call on a thread of its own.
  void start(std::function<void()> call) {
    join_finished();
    auto task = std::make_shared<std::function<void()>>(std::move(call));
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      workers_.push_back(Worker{std::thread([task, done] {
                                  (*task)();
                                  done->store(true);
                                }),
                                done});
    } catch (const std::system_error&) {
      // No thread to be had: the call is answered on the reading thread rather than lost.
      (*task)();
    }
  }

  /// Threads started and not yet joined.
  std::size_t unjoined() const { return workers_.size(); }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void join_finished() {
    std::erase_if(workers_, [](Worker& w) {
      if (!w.done->load()) return false;
      w.thread.join();
      return true;
    });
  }

  std::vector<Worker> workers_;
};

}  // namespace morlinex
