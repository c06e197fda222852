#pragma once
// errno values in the system's words.

#include "error/error.h"

namespace morlinex::platform::posix {

/// "<strerror text> (os error N)"; ENOENT is "not found", everything else another failure.
IoError io_error_from_errno(int error_number);

}  // namespace morlinex::platform::posix
