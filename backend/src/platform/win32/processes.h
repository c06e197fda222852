#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/processes.h"

namespace morlinex::platform::win32 {

/// Programs named without a folder are looked for only in the system folder and then the
/// Windows folder (".exe" added when the name has no extension), never in the current
/// folder or along PATH, where a planted program of the same name could stand.
IoResult<std::filesystem::path> resolve_program(std::string_view program);

/// CreateProcessW with the arguments quoted by the Windows command-line rules; the new
/// process gets none of our handles (standard ones included) and no console window, is
/// not waited for, and both of its handles are closed at once.
std::unique_ptr<Processes> make_processes();

}  // namespace morlinex::platform::win32
