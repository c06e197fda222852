#pragma once
// The system clock, behind an interface so the times the back end stamps can be chosen
// by tests (a fixed time, a year the formatter cannot write).

#include <cstdint>
#include <memory>

namespace morlinex::platform {

/// A UTC time in 100-nanosecond steps since 1970-01-01T00:00:00Z (negative before it).
/// 100 ns is the finest step Windows' system time has, so both builds keep exactly that.
struct SystemTime {
  std::int64_t ticks = 0;
  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

inline constexpr std::int64_t ticks_per_second = 10'000'000;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime now() const = 0;
};

/// The machine's own clock (POSIX or Win32, by build).
std::unique_ptr<Clock> make_system_clock();

}  // namespace morlinex::platform
