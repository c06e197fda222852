#include <time.h>

#include "platform/clock.h"

namespace morlinex::platform {

namespace {

// Kept to Windows' 100 ns steps, so saved times look the same from both builds.
class PosixClock final : public Clock {
 public:
  SystemTime now() const override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return SystemTime{static_cast<std::int64_t>(ts.tv_sec) * ticks_per_second + ts.tv_nsec / 100};
  }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<PosixClock>(); }

}  // namespace morlinex::platform
