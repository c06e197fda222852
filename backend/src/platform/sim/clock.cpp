/*
 * Wraps the system clock so that readings can be frozen at one time and later released.
 */
#include "platform/sim/clock.h"

namespace morlinex::platform::sim {

SimClock::SimClock(std::unique_ptr<Clock> system) : system_(std::move(system)) {}

void SimClock::stop_at(SystemTime time) {
  // The ticks are stored before the flag, so a reader that sees the stop also sees the new time.
  stopped_ticks_.store(time.ticks);
  stopped_.store(true);
}

void SimClock::follow_system() { stopped_.store(false); }

SystemTime SimClock::now() const {
  if (stopped_.load()) return SystemTime{stopped_ticks_.load()};
  return system_->now();
}

}  // namespace morlinex::platform::sim
