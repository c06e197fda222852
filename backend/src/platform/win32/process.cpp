#include "platform/process.h"

#include <windows.h>

namespace morlinex::platform {

// mingw-w64 has no __fastfail intrinsic; this is its body. The system ends the process
// with STATUS_STACK_BUFFER_OVERRUN, running no handler of the process.
void fail_fast() {
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT) : "memory");
  __builtin_unreachable();
}

}  // namespace morlinex::platform
