#pragma once
// The handle of a running telemetry sampler thread, as AppState keeps it.

#include <atomic>
#include <memory>
#include <thread>

namespace morlinex::gpu {

/// Owns the sampler thread: dropping the handle sets the stop flag and joins the thread,
/// which then ends within one sleep and one reading.
class TelemetrySampler {
 public:
  TelemetrySampler(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
      : stop_(std::move(stop)), thread_(std::move(thread)) {}
  TelemetrySampler(TelemetrySampler&&) noexcept = default;
  TelemetrySampler& operator=(TelemetrySampler&& other) noexcept {
    if (this != &other) {
      stop_and_join();
      stop_ = std::move(other.stop_);
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  TelemetrySampler(const TelemetrySampler&) = delete;
  TelemetrySampler& operator=(const TelemetrySampler&) = delete;
  ~TelemetrySampler() { stop_and_join(); }

 private:
  void stop_and_join() {
    if (stop_) stop_->store(true, std::memory_order_seq_cst);
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

}  // namespace morlinex::gpu
