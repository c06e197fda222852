#pragma once
// The GPU tester's Windows APIs: DXGI and Direct3D 11, EnumDisplaySettingsW, PDH and NVML.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/graphics.h"
#include "platform/nvml.h"
#include "platform/performance_counters.h"

namespace morlinex::platform::win32 {

std::unique_ptr<Graphics> make_graphics();
std::unique_ptr<DisplaySettings> make_display_settings();
std::unique_ptr<PerformanceCounters> make_performance_counters();

/// NVML from the system folder only: a library of that name planted in the current
/// folder or on PATH is never loaded.
std::unique_ptr<Nvml> make_nvml();
/// NVML from a given file and search (the tests load stand-in libraries this way).
std::unique_ptr<Nvml> make_nvml(std::wstring library, DWORD load_flags);

/// A failed DXGI call in the system's words: the description the call attached to the
/// thread's error object, else the HRESULT's system message.
GraphicsFailure graphics_failure(HRESULT hr);

}  // namespace morlinex::platform::win32
