#pragma once

namespace morlinex::platform {

/// Standard input and output carry bytes unchanged (no line-end translation).
void use_binary_console_streams();

}  // namespace morlinex::platform
