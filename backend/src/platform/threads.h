#pragma once
// Thread facilities the platforms provide differently.

#include <string_view>

namespace morlinex::platform {

/// Names the calling thread for debuggers and system tools. Windows keeps the whole
/// name (SetThreadDescription); Linux keeps at most 15 bytes, so longer names are cut there.
void set_current_thread_name(std::string_view name);

}  // namespace morlinex::platform
