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
    std::vector<wchar_t> buffer(1);
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::filesystem::path();  // set but empty
      }
      // Below the buffer's size it is the text's length; otherwise the size it needs,
      // which another thread may have changed since the last try.
      if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
      buffer.resize(length);
    }
  }
};

}  // namespace

std::unique_ptr<Environment> make_process_environment() { return std::make_unique<ProcessEnvironment>(); }

}  // namespace morlinex::platform
