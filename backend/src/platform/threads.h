#pragma once
// Thread facilities the platforms provide differently.

#include <chrono>
#include <string_view>

namespace morlinex::platform {

/// Names the calling thread for debuggers and system tools. Windows keeps the whole
/// name (SetThreadDescription); Linux keeps at most 15 bytes, so longer names are cut there.
void set_current_thread_name(std::string_view name);

/// Sleeps for the duration, to well under a millisecond. Windows's default timer rounds
/// a plain sleep up to its 15.6 ms tick, which would halve a 60 Hz loop; there a
/// high-resolution waitable timer is used where the system has one.
void sleep_precisely(std::chrono::nanoseconds duration);

}  // namespace morlinex::platform
