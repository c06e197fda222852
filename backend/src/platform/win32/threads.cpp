#include "platform/threads.h"

#include <windows.h>

#include "platform/win32/os_error.h"

namespace morlinex::platform {

void set_current_thread_name(std::string_view name) {
  // Looked up at run time: the mingw-w64 headers do not declare it, and systems before
  // Windows 10 1607 lack it.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description = reinterpret_cast<SetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring wide = win32::widen(name);
  set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace morlinex::platform
