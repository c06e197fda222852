#pragma once
// The audio device layer over Windows Core Audio: endpoints from the multimedia device
// enumerator, shared-mode WASAPI streams in the endpoint's mix format, each stream on
// an event-driven thread of its own.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/audio_devices.h"

namespace morlinex::platform::win32 {

std::unique_ptr<AudioDevices> make_audio_devices();

/// "<system text> (0x8889000A)"; the Core Audio codes, which the system's message table
/// lacks, by their documented descriptions.
std::string hresult_text(HRESULT hr);

}  // namespace morlinex::platform::win32
