#pragma once

#include <memory>

#include "platform/autostart.h"
#include "platform/registry.h"

namespace morlinex::platform::win32 {

std::unique_ptr<Registry> make_registry();
/// The start-with-Windows entry as a value under the current user's Run key.
std::unique_ptr<AutoStart> make_autostart(std::wstring_view application_name);

}  // namespace morlinex::platform::win32
