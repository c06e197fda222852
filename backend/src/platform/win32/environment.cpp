#include <windows.h>

#include <vector>

#include "platform/platform.h"
#include "platform/win32/os_error.h"

namespace morlinex::platform {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::filesystem::path> path_variable(std::string_view name) const override {
    const std::wstring wide_name = win32::widen(name);
    SetLastError(ERROR_SUCCESS);
    DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (needed == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::filesystem::path();  // set but empty
    }
    std::vector<wchar_t> buffer(needed);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), needed);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer.data(), length));
  }
};

}  // namespace

std::unique_ptr<Environment> make_process_environment() { return std::make_unique<ProcessEnvironment>(); }

}  // namespace morlinex::platform
