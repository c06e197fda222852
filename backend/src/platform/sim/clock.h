#pragma once
// A clock that follows the machine's own until a test stops it at a chosen time.

#include <atomic>
#include <memory>

#include "platform/clock.h"

namespace morlinex::platform::sim {

class SimClock final : public Clock {
 public:
  explicit SimClock(std::unique_ptr<Clock> system);

  /// From now on every reading gives this time.
  void stop_at(SystemTime time);
  /// Back to the machine's own clock.
  void follow_system();

  SystemTime now() const override;

 private:
  std::unique_ptr<Clock> system_;
  std::atomic<bool> stopped_{false};
  std::atomic<std::int64_t> stopped_ticks_{0};
};

}  // namespace morlinex::platform::sim
