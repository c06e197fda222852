/*
 * POSIX streams have no text mode, so there is nothing to switch.
 */
#include "platform/console.h"

namespace morlinex::platform {

void use_binary_console_streams() {}

}  // namespace morlinex::platform
