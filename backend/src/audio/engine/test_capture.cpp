#include "audio/engine/test_capture.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "audio/dsp/helpers.h"

namespace morlinex::audio {

namespace {

/// The shortest form of a 32-bit float, without a decimal point for whole numbers.
std::string shortest_f32(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

/// seconds + 3 s from now; none when that cannot be represented.
std::optional<std::chrono::steady_clock::time_point> test_deadline(float seconds) {
  const float wait = seconds + 3.0f;
  // A year is far beyond any test, and far inside the clock's range.
  if (!std::isfinite(wait) || wait > 365.0f * 24 * 3600) return std::nullopt;
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<float>(wait));
}

}  // namespace

AppResult<float> check_test_duration(float seconds, float max) {
  if (std::isfinite(seconds) && seconds > 0.0f && seconds <= max) return seconds;
  return std::unexpected(
      AppError{ErrorCode::InvalidInput, "duration must be between 0 and " + shortest_f32(max) + " seconds"});
}

std::size_t test_capture_target(std::uint32_t sample_rate, std::uint16_t channels, float seconds) {
  const std::size_t frames = dsp::truncate_to_index(static_cast<float>(sample_rate) * seconds);
  const std::size_t per_frame = std::max<std::size_t>(channels, 1);
  if (frames > std::numeric_limits<std::size_t>::max() / per_frame) return std::numeric_limits<std::size_t>::max();
  return frames * per_frame;
}

AppResult<TestCapture> capture_for_test(AudioEngine& engine, float seconds) {
  std::optional<OneShotReceiver<TestCapture>> reply;
  {
    std::scoped_lock lock(engine.lock);
    if (!engine.capture) {
      return std::unexpected(make_app_error(ErrorCode::InvalidInput, "start capture before running a test"));
    }
    const model::CaptureStatus& status = engine.capture->status();
    const std::size_t target = test_capture_target(status.sample_rate, status.channels, seconds);
    auto [sender, receiver] = make_one_shot<TestCapture>();
    TestCaptureRequest request{std::move(sender), {}, target};
    request.samples.reserve(target);
    reply.emplace(std::move(receiver));

    std::scoped_lock state_lock(engine.capture->state().lock);
    // A request still pending is dropped here, which ends its waiter's wait.
    engine.capture->state().state.pending = std::move(request);
  }
  auto received = reply->receive_until(test_deadline(seconds));
  if (!received) {
    return std::unexpected(make_app_error(ErrorCode::Device, "capture timed out before enough audio arrived"));
  }
  return std::move(*received);
}

}  // namespace morlinex::audio
