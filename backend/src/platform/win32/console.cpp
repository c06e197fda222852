/*
 * Puts stdin, stdout and stderr in binary mode, so the C runtime translates no line endings.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace morlinex::platform {

void use_binary_console_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace morlinex::platform
