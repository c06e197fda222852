#pragma once

namespace morlinex::platform {

/// Ends the process at once as a failure: no unwinding, no exit handlers, and a
/// status that no caller can take for success (SIGABRT on POSIX; the fail-fast
/// termination on Windows).
[[noreturn]] void fail_fast();

}  // namespace morlinex::platform
