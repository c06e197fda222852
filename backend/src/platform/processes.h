#pragma once
// Starting an outside program (Explorer, the command interpreter) that runs on its own:
// it is not waited for and nothing of it is kept.

#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace morlinex::platform {

class Processes {
 public:
  virtual ~Processes() = default;
  /// Starts `program` with `arguments`, each passed as exactly one argument (UTF-8).
  /// Failures come back in the system's words, as file failures do.
  virtual IoResult<void> start(std::string_view program, std::span<const std::string> arguments) = 0;
};

}  // namespace morlinex::platform
