#pragma once
// Borrowing a stretch of audio from the running capture for a measured test.

#include "audio/engine/engine.h"
#include "error/error.h"

namespace morlinex::audio {

/// The duration itself when it is finite, above 0 and at most `max`; else
/// "INVALID_INPUT" "duration must be between 0 and {max} seconds".
AppResult<float> check_test_duration(float seconds, float max);

/// Posts a request for `seconds` of audio (already checked) into the running capture
/// and waits up to seconds + 3 s for the engine to fill it. A newer request, or the
/// capture stopping, ends the wait at once with the time-out error.
AppResult<TestCapture> capture_for_test(AudioEngine& engine, float seconds);

/// R × seconds frames (single precision, truncated, saturating) times max(C, 1).
std::size_t test_capture_target(std::uint32_t sample_rate, std::uint16_t channels, float seconds);

}  // namespace morlinex::audio
