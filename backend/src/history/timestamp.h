#pragma once
// RFC 3339 UTC times as saved results and reports carry them: 2025-03-14T09:26:53.5897932Z.

#include <string>

#include "error/error.h"
#include "platform/clock.h"

namespace morlinex::history {

/// Seconds always; "." and the fraction (trailing zeros removed, at most seven digits)
/// only when it is not zero. Years outside 0000-9999 have no such form: "INTERNAL".
AppResult<std::string> format_rfc3339(platform::SystemTime time);

/// The clock's current time in that form.
AppResult<std::string> now_rfc3339(const platform::Clock& clock);

}  // namespace morlinex::history
