#pragma once
// Registry keys opened under HKEY_LOCAL_MACHINE, walked subkey by subkey.

#include <memory>
#include <string_view>

#include "platform/registry.h"

namespace morlinex::platform::win32 {

std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_hklm_key(std::string_view path);

}  // namespace morlinex::platform::win32
