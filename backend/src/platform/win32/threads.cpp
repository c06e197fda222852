#include "platform/threads.h"

#include <windows.h>

#include <thread>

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

void sleep_precisely(std::chrono::nanoseconds duration) {
  if (duration <= std::chrono::nanoseconds::zero()) return;
  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803); older systems refuse it.
  constexpr DWORD high_resolution = 0x00000002;
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, high_resolution, TIMER_ALL_ACCESS);
  if (timer == nullptr) {
    std::this_thread::sleep_for(duration);
    return;
  }
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(duration.count() / 100);  // relative, in 100 ns units
  if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    WaitForSingleObject(timer, INFINITE);
  } else {
    std::this_thread::sleep_for(duration);
  }
  CloseHandle(timer);
}

}  // namespace morlinex::platform
