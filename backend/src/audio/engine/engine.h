#pragma once
// The capture engine: one "morlinex-audio" thread per capture that wakes about 60 times
// a second, drains what the device delivered since the last tick, sends one AudioFrame
// and feeds the consumers that commands install into the shared engine state (clip
// counters, the recording tap, one pending test request).
//
// Lock order: AudioEngine::lock first, then the running capture's engine-state lock or
// its last-error lock (never both at once). The engine thread never takes
// AudioEngine::lock, so a command may join it while holding that lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/one_shot.h"
#include "audio/model/capture.h"
#include "audio/model/frame.h"
#include "error/error.h"
#include "platform/audio_devices.h"
#include "platform/shell.h"

namespace morlinex::audio {

/// What a filled test request sends back.
struct TestCapture {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

/// At most one waits in the engine state; replacing or dropping it disconnects its waiter.
struct TestCaptureRequest {
  OneShotSender<TestCapture> reply;
  std::vector<float> samples;
  std::size_t target = 0;
};

struct EngineState {
  std::optional<TestCaptureRequest> pending;
  std::vector<std::uint32_t> clip_counts;         // one per channel, saturating
  std::optional<std::vector<float>> recording;     // present while a recording is in progress
  std::size_t recording_limit = 0;                 // samples; meaningful while `recording` is present
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  bool reset_clips = false;
};

struct SharedEngineState {
  std::mutex lock;
  EngineState state;
};

/// The fatal stream error, moved here by the engine thread just before it ends.
struct LastErrorSlot {
  std::mutex lock;
  std::optional<std::string> text;
};

/// The installed capture. Dropping it stops the engine thread and joins it.
class CaptureHandle {
 public:
  CaptureHandle(model::CaptureStatus status, std::shared_ptr<std::atomic<bool>> stop,
                std::shared_ptr<SharedEngineState> state, std::shared_ptr<LastErrorSlot> last_error,
                std::thread thread);
  CaptureHandle(CaptureHandle&& other) noexcept;
  CaptureHandle& operator=(CaptureHandle&&) = delete;
  CaptureHandle(const CaptureHandle&) = delete;
  ~CaptureHandle();

  const model::CaptureStatus& status() const { return status_; }
  SharedEngineState& state() { return *state_; }
  LastErrorSlot& last_error() { return *last_error_; }

  /// Sets the stop flag and joins the thread if it has not been joined yet.
  void stop_capture_thread();

 private:
  model::CaptureStatus status_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<SharedEngineState> state_;
  std::shared_ptr<LastErrorSlot> last_error_;
  std::thread thread_;  // joinable until joined
};

/// The `engine` slot of AppState: at most one capture at a time.
struct AudioEngine {
  std::mutex lock;
  std::optional<CaptureHandle> capture;
};

inline constexpr std::chrono::nanoseconds engine_tick{16'666'000};
inline constexpr std::chrono::seconds engine_start_timeout{5};
inline constexpr std::size_t max_device_id_bytes = 1024;

/// The body of start_capture: stops the running capture, opens the device on a new
/// engine thread and installs it once the stream runs.
AppResult<model::CaptureStatus> spawn_capture_engine(AudioEngine& engine, platform::AudioDevices& devices,
                                                     std::string device_id, model::CaptureMode mode,
                                                     std::uint32_t fft_size, shell::Channel<model::AudioFrame> channel);

/// stop_capture: takes the installed capture out and stops it, holding the engine lock.
void stop_capture(AudioEngine& engine);
/// A copy of the running capture's status, if any.
std::optional<model::CaptureStatus> capture_status(AudioEngine& engine);
/// Asks the engine to zero the clip counters on its next tick.
void reset_clip_counter(AudioEngine& engine);
/// The fatal stream error of the installed capture, taking it.
std::optional<std::string> take_capture_error(AudioEngine& engine);

// The tick's arithmetic, exposed for the tests.

/// Eight ticks' worth of frames: the most one tick reads.
std::size_t read_cap_frames(std::uint32_t sample_rate);
/// Frames one tick asks for after `elapsed_secs`: ⌊elapsed × R⌋, at least 1, at most cap.
std::size_t frames_due(double elapsed_secs, std::uint32_t sample_rate, std::size_t cap);
/// Adds this tick's clips to the counters, saturating at 2^32 − 1.
void add_clip_counts(std::vector<std::uint32_t>& counters, std::span<const std::uint32_t> tick, std::size_t channels);

/// The state update of one tick under the engine-state lock: clip counters, recording
/// tap, pending request (taken out when full, for the caller to send). Returns the
/// counters for the frame.
struct TickUpdate {
  std::vector<std::uint32_t> clip_counts;
  std::optional<TestCaptureRequest> filled;
};
TickUpdate update_engine_state(EngineState& state, std::span<const float> block,
                               std::span<const std::uint32_t> tick_clips, std::size_t channels);

}  // namespace morlinex::audio
