#pragma once

#include <windows.h>

#include <memory>

#include "platform/core_audio.h"

namespace morlinex::platform::win32 {

std::unique_ptr<core_audio::CoreAudio> make_core_audio();

/// The failure of a COM call that just returned `hr` on this thread: the description
/// of the error object it left (which is released), else the system's message for the
/// code, then the code.
core_audio::ComError com_error_from_hresult(HRESULT hr);

}  // namespace morlinex::platform::win32
