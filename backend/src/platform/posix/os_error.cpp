#include "platform/posix/os_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace morlinex::platform::posix {

namespace {

// strerror_r has two signatures; each overload picks the text from its own kind.
[[maybe_unused]] const char* pick_text(int result, const char* buffer) { return result == 0 ? buffer : "Unknown error"; }
[[maybe_unused]] const char* pick_text(const char* result, const char*) { return result; }

}  // namespace

IoError io_error_from_errno(int error_number) {
  char buffer[256] = {};
  const char* text = pick_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
  IoError e;
  e.kind = error_number == ENOENT ? IoError::Kind::NotFound : IoError::Kind::Other;
  e.description = std::string(text) + " (os error " + std::to_string(error_number) + ")";
  return e;
}

}  // namespace morlinex::platform::posix
