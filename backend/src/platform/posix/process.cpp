#include "platform/process.h"

#include <cstdlib>

namespace morlinex::platform {

void fail_fast() { std::abort(); }

}  // namespace morlinex::platform
