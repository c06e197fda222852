#pragma once
// The lock-free single-producer single-consumer ring between a device's stream thread
// (which pushes converted samples) and the engine thread (which pops whole ticks).
//
// Positions run from 0 to 2 × capacity − 1, so a full ring (capacity samples) and an
// empty one (none) are told apart without a spare slot. Each side keeps a private copy
// of the other side's position and reloads it only when that copy makes the ring look
// full (producer) or empty (consumer), so in steady state a push or a pop touches only
// its own cache line. A full ring drops the newest sample, never an old one; pushed and
// popped by frames, it drops and hands out whole frames, so that channels never shift.
//
// The ring belongs to its two sides together: the first side to let go sets the
// released flag, the second frees the ring.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace morlinex::audio {

/// About one second of audio, never less than 8,192 samples.
std::size_t sample_ring_capacity(std::uint32_t sample_rate, std::uint16_t channels);

class SampleRing;
class RingConsumer;

// Each side's private positions sit on cache lines of their own too: the two sides
// often live next to each other in memory and are written on different threads.
class alignas(128) RingProducer {
 public:
  RingProducer(RingProducer&& other) noexcept;
  RingProducer& operator=(RingProducer&&) = delete;
  RingProducer(const RingProducer&) = delete;
  ~RingProducer();

  /// Stores x, or drops it when the ring is full. Never blocks, never allocates.
  void push(float x);
  /// Stores as many whole frames of `frame` samples as fit, oldest first, drops the
  /// rest whole (so the ring only ever holds whole frames), and publishes them at once.
  /// Returns how many samples were stored. Never blocks, never allocates.
  std::size_t push_frames(const float* samples, std::size_t count, std::size_t frame);
  /// One frame, whole or not at all.
  void push_frame(const float* samples, std::size_t count) { push_frames(samples, count, count); }

 private:
  friend std::pair<RingProducer, RingConsumer> make_sample_ring(std::size_t capacity);
  explicit RingProducer(SampleRing* ring) : ring_(ring) {}

  SampleRing* ring_;
  std::size_t write_ = 0;
  std::size_t cached_read_ = 0;
};

class alignas(128) RingConsumer {
 public:
  RingConsumer(RingConsumer&& other) noexcept;
  RingConsumer& operator=(RingConsumer&&) = delete;
  RingConsumer(const RingConsumer&) = delete;
  ~RingConsumer();

  /// Appends up to `wanted` samples to `out`, oldest first, in whole groups of `frame`
  /// samples: a frame that the producer has only partly published stays for the next
  /// call. Returns how many were appended.
  std::size_t pop_into(std::vector<float>& out, std::size_t wanted, std::size_t frame = 1);

  std::size_t capacity() const;

 private:
  friend std::pair<RingProducer, RingConsumer> make_sample_ring(std::size_t capacity);
  explicit RingConsumer(SampleRing* ring) : ring_(ring) {}

  SampleRing* ring_;
  std::size_t read_ = 0;
  std::size_t cached_write_ = 0;
};

/// A new empty ring of `capacity` samples (at least 1) and its two sides.
std::pair<RingProducer, RingConsumer> make_sample_ring(std::size_t capacity);

}  // namespace morlinex::audio
