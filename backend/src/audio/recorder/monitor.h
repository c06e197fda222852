#pragma once
// Input monitoring ("hear yourself"): a "morlinex-monitor" thread opens an input stream
// on the capture's microphone (or the default input) and an output stream on the chosen
// output. The input callback mixes each frame to mono into a MonitorBuffer; the output
// callback reads it at a fractional position that advances by the ratio of the rates,
// interpolates, applies the volume and writes the value to every output channel. The
// buffer starts with the delay's worth of silence.
//
// Lock order: the engine lock only to copy the capture's device id, released before the
// thread starts; the `monitor` slot's lock alone. The two stream callbacks share only
// the buffer's own lock.

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/recorder/stream_worker.h"
#include "error/error.h"
#include "platform/audio_devices.h"

namespace morlinex::audio::recorder {

inline constexpr std::uint32_t max_monitor_delay_ms = 2000;
inline constexpr float max_monitor_volume = 4.0f;
inline constexpr std::chrono::milliseconds monitor_poll{30};

/// Mono samples at the input rate, oldest first, in a ring that keeps its storage
/// (the callbacks allocate only when a block outgrows it).
class SampleQueue {
 public:
  explicit SampleQueue(std::size_t capacity = 0);
  std::size_t size() const { return size_; }
  float operator[](std::size_t i) const { return ring_[(head_ + i) & mask_]; }
  void push_back(float v);
  /// Removes up to `n` samples from the front.
  void drop_front(std::size_t n);

 private:
  void grow();

  std::vector<float> ring_;  // a power of two long
  std::size_t mask_ = 0;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

/// What the monitor's two callbacks share, behind its lock.
class MonitorBuffer {
 public:
  /// A queue of P + 1 zeros, P = delay × input rate (truncated), at most P + input rate
  /// samples after an input callback; `read_pos` advances input rate ÷ output rate per
  /// output frame; the volume is clamped to [0, 4].
  MonitorBuffer(std::uint32_t delay_ms, std::uint32_t input_rate, std::uint32_t output_rate, float volume);

  /// Appends the mean of every chunk of `channels` samples (a shorter last chunk is
  /// still divided by `channels`), then drops the oldest samples beyond the limit.
  void push_input(std::span<const float> interleaved, std::uint16_t channels);
  /// The next `frames` output values (one per frame, already scaled by the volume);
  /// silence, without moving, while fewer than two samples lie ahead.
  void pull_output(std::span<float> values);

  // For the tests.
  std::size_t queued() const { return queue_.size(); }
  double read_pos() const { return read_pos_; }
  std::uint64_t max_len() const { return max_len_; }
  double step() const { return step_; }
  float volume() const { return volume_; }

  std::mutex lock;  // held by each callback for its whole buffer

 private:
  SampleQueue queue_;
  double read_pos_ = 0.0;
  double step_;
  std::uint64_t max_len_;
  float volume_;
};

/// P for a delay at an input rate: (delay / 1000) × rate in double, truncated.
std::uint64_t monitor_prefill(std::uint32_t delay_ms, std::uint32_t input_rate);

/// Fills an input block's mono mix into the buffer, converting the format (one of "i16",
/// "i32", "u16", "f32"); `scratch` keeps its storage between calls.
void feed_monitor(MonitorBuffer& buffer, const platform::InputBlock& block, std::uint16_t channels,
                  std::vector<float>& scratch);
/// Fills an output block of `channels` channels from the buffer in its format.
void drain_monitor(MonitorBuffer& buffer, const platform::OutputBlock& block, std::uint16_t channels,
                   std::vector<float>& scratch);

/// "INVALID_INPUT" "delay must be 0–2000 ms" above 2,000 ms.
AppResult<void> check_monitor_delay(std::uint32_t delay_ms);

/// The body of start_monitor: checks the delay, starts the new monitor, then stops the
/// running one and keeps the new one in the `monitor` slot.
AppResult<void> spawn_monitor(AudioEngine& engine, WorkerSlot& monitor, platform::AudioDevices& devices,
                              std::string output_id, std::uint32_t delay_ms, float volume);

}  // namespace morlinex::audio::recorder
