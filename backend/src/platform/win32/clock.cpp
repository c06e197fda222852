#include <windows.h>

#include "platform/clock.h"

namespace morlinex::platform {

namespace {

// FILETIME counts 100 ns steps from 1601-01-01; this many of them lie before 1970.
constexpr std::int64_t filetime_ticks_before_1970 = 116'444'736'000'000'000;

class Win32Clock final : public Clock {
 public:
  SystemTime now() const override {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return SystemTime{static_cast<std::int64_t>(ticks) - filetime_ticks_before_1970};
  }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<Win32Clock>(); }

}  // namespace morlinex::platform
