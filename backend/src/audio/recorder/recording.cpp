/*
 * Opens and closes a recording tap in the running capture's shared engine state, which the engine
 * thread appends to up to a sample limit. It also turns a closed tap into the kept recording and
 * its summary. stop_recording moves the samples out under the engine and state locks through
 * take_tap. It then builds the summary with no lock held, and stores the samples in the slot under
 * the slot's lock alone. The peak and the envelope both skip NaN samples.
 */
#include "audio/recorder/recording.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/dsp/helpers.h"
#include "audio/engine/test_capture.h"

namespace morlinex::audio::recorder {

namespace {

/// What stop_recording takes out of the engine state.
struct TakenTap {
  std::vector<float> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bit_depth = 0;
};

// Moves the samples out rather than copying them. It reads the bit depth after the state lock is
// released but still under the engine lock, so it comes from the same capture.
AppResult<TakenTap> take_tap(AudioEngine& engine) {
  std::scoped_lock lock(engine.lock);
  if (!engine.capture) return std::unexpected(make_app_error(ErrorCode::InvalidInput, "no capture is running"));
  TakenTap taken;
  {
    SharedEngineState& shared = engine.capture->state();
    std::scoped_lock state_lock(shared.lock);
    if (!shared.state.recording) {
      return std::unexpected(make_app_error(ErrorCode::InvalidInput, "no recording is in progress"));
    }
    taken.samples = std::move(*shared.state.recording);
    // Moving out of the optional leaves it engaged with an emptied vector; only reset makes
    // is_recording report false.
    shared.state.recording.reset();  // the tap is closed from here on
    taken.sample_rate = shared.state.sample_rate;
    taken.channels = shared.state.channels;
  }
  taken.bit_depth = engine.capture->status().bit_depth;
  return taken;
}

}  // namespace

AppResult<void> start_recording(AudioEngine& engine, float max_seconds) {
  // The duration is validated first, so an out-of-range request fails even when no capture is
  // running.
  TRY(check_test_duration(max_seconds, max_recording_secs));
  std::scoped_lock lock(engine.lock);
  if (!engine.capture) {
    return std::unexpected(make_app_error(ErrorCode::InvalidInput, "start capture before recording"));
  }
  const model::CaptureStatus& status = engine.capture->status();
  // The same arithmetic as a test's target: rate × seconds in single precision,
  // truncated and saturating, times the channel count.
  const std::size_t limit = test_capture_target(status.sample_rate, status.channels, max_seconds);
  SharedEngineState& shared = engine.capture->state();
  std::scoped_lock state_lock(shared.lock);
  // Grows as the engine appends; ten minutes are not reserved up front.
  shared.state.recording.emplace();
  // The limit counts interleaved samples, not frames: 48000 Hz, 2 channels and 1.5 s give 72000 ×
  // 2 = 144000.
  shared.state.recording_limit = limit;
  return {};
}

AppResult<model::RecordingSummary> stop_recording(AudioEngine& engine, RecordingSlot& slot) {
  TakenTap taken = TRY(take_tap(engine));
  model::RecordingSummary summary =
      summarise_recording(taken.samples, taken.sample_rate, taken.channels, taken.bit_depth);
  std::scoped_lock lock(slot.lock);
  // The summary was already taken from these samples before they move here; any earlier recording
  // in the slot is replaced.
  slot.recording = Recording{std::move(taken.samples), taken.sample_rate, taken.channels};
  return summary;
}

bool is_recording(AudioEngine& engine) {
  std::scoped_lock lock(engine.lock);
  if (!engine.capture) return false;
  SharedEngineState& shared = engine.capture->state();
  std::scoped_lock state_lock(shared.lock);
  return shared.state.recording.has_value();
}

float peak_dbfs(std::span<const float> samples) {
  // Starting at 0 means an empty or all-NaN span gives amplitude_to_db(0).
  float peak = 0.0f;
  for (float x : samples) {
    if (!std::isnan(x)) peak = std::max(peak, std::fabs(x));
  }
  return dsp::amplitude_to_db(peak);
}

std::vector<float> waveform_envelope(std::span<const float> mono) {
  std::vector<float> peaks(2 * waveform_buckets, 0.0f);
  const std::uint64_t n = mono.size();
  if (n == 0) return peaks;
  // Bucket i spans [i·n/1000, (i+1)·n/1000), widened to one sample when that is empty, so short
  // inputs repeat samples. For n = 10, buckets 0 and 99 both cover [0, 1) and bucket 100 covers
  // [1, 2).
  for (std::uint64_t i = 0; i < waveform_buckets; ++i) {
    const std::uint64_t start = i * n / waveform_buckets;
    const std::uint64_t end = std::min(std::max((i + 1) * n / waveform_buckets, start + 1), n);
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (std::uint64_t k = start; k < end; ++k) {
      const float x = mono[k];
      if (std::isnan(x)) continue;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    // lo is not finite when the bucket has no non-NaN sample, holds only +infinity, or contains
    // −infinity; such a bucket keeps 0, 0.
    if (std::isfinite(lo)) {
      peaks[2 * i] = lo;
      peaks[2 * i + 1] = hi;
    }
  }
  return peaks;
}

model::RecordingSummary summarise_recording(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::uint16_t channels, std::uint16_t bit_depth) {
  // Rate and channel count are raised to at least 1 so the divisions never divide by zero, while
  // mix_to_mono still gets the unclamped count. A trailing partial frame is dropped: 7 stereo
  // samples at 48000 Hz count 3 frames.
  const std::uint32_t rate = std::max<std::uint32_t>(sample_rate, 1);
  const std::uint16_t per_frame = std::max<std::uint16_t>(channels, 1);
  const std::size_t frames = samples.size() / per_frame;
  model::RecordingSummary summary;
  summary.duration_secs = static_cast<float>(frames) / static_cast<float>(rate);
  summary.sample_rate = rate;
  summary.channels = per_frame;
  summary.bit_depth = bit_depth;
  summary.peak_dbfs = peak_dbfs(samples);
  summary.waveform_peaks = waveform_envelope(dsp::mix_to_mono(samples, channels));
  return summary;
}

}  // namespace morlinex::audio::recorder
