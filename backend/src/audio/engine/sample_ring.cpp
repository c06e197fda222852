#include "audio/engine/sample_ring.h"

#include <algorithm>

namespace morlinex::audio {

namespace {
constexpr std::uint8_t released_bit = 128;
}

// Each position, and the rest, sits on a cache line of its own (128 bytes also covers
// the adjacent-line prefetch of current x86 parts).
class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : capacity_(capacity), store_(new float[capacity]) {}

  std::size_t next(std::size_t p) const { return p + 1 == 2 * capacity_ ? 0 : p + 1; }
  std::size_t slot(std::size_t p) const { return p < capacity_ ? p : p - capacity_; }
  std::size_t held(std::size_t read, std::size_t write) const {
    return write >= read ? write - read : write + 2 * capacity_ - read;
  }

  /// Called once by each side; the second call frees the ring.
  static void release_side(SampleRing* ring) {
    if (ring == nullptr) return;
    const std::uint8_t before = ring->released_.fetch_or(released_bit, std::memory_order_acq_rel);
    if ((before & released_bit) != 0) delete ring;
  }

  alignas(128) std::atomic<std::size_t> read_position{0};
  alignas(128) std::atomic<std::size_t> write_position{0};
  alignas(128) const std::size_t capacity_;
  std::unique_ptr<float[]> store_;

 private:
  std::atomic<std::uint8_t> released_{0};
};

std::size_t sample_ring_capacity(std::uint32_t sample_rate, std::uint16_t channels) {
  const std::size_t per_second = static_cast<std::size_t>(sample_rate) * std::max<std::size_t>(channels, 1);
  return std::max<std::size_t>(per_second, 8192);
}

std::pair<RingProducer, RingConsumer> make_sample_ring(std::size_t capacity) {
  auto* ring = new SampleRing(std::max<std::size_t>(capacity, 1));
  return {RingProducer(ring), RingConsumer(ring)};
}

RingProducer::RingProducer(RingProducer&& other) noexcept
    : ring_(std::exchange(other.ring_, nullptr)), write_(other.write_), cached_read_(other.cached_read_) {}

RingProducer::~RingProducer() { SampleRing::release_side(ring_); }

void RingProducer::push(float x) {
  SampleRing& ring = *ring_;
  if (ring.held(cached_read_, write_) == ring.capacity_) {
    cached_read_ = ring.read_position.load(std::memory_order_acquire);
    if (ring.held(cached_read_, write_) == ring.capacity_) return;
  }
  ring.store_[ring.slot(write_)] = x;
  write_ = ring.next(write_);
  // The sample must be visible before the position that covers it.
  ring.write_position.store(write_, std::memory_order_release);
}

void RingProducer::push_frame(const float* samples, std::size_t count) {
  SampleRing& ring = *ring_;
  if (ring.capacity_ - ring.held(cached_read_, write_) < count) {
    cached_read_ = ring.read_position.load(std::memory_order_acquire);
    if (ring.capacity_ - ring.held(cached_read_, write_) < count) return;
  }
  for (std::size_t k = 0; k < count; ++k) {
    ring.store_[ring.slot(write_)] = samples[k];
    write_ = ring.next(write_);
  }
  ring.write_position.store(write_, std::memory_order_release);
}

RingConsumer::RingConsumer(RingConsumer&& other) noexcept
    : ring_(std::exchange(other.ring_, nullptr)), read_(other.read_), cached_write_(other.cached_write_) {}

RingConsumer::~RingConsumer() { SampleRing::release_side(ring_); }

std::size_t RingConsumer::capacity() const { return ring_->capacity_; }

std::size_t RingConsumer::pop_into(std::vector<float>& out, std::size_t wanted, std::size_t frame) {
  SampleRing& ring = *ring_;
  frame = std::max<std::size_t>(frame, 1);
  if (ring.held(read_, cached_write_) < wanted) {
    cached_write_ = ring.write_position.load(std::memory_order_acquire);
  }
  const std::size_t ready = std::min(wanted, ring.held(read_, cached_write_));
  const std::size_t take = ready - ready % frame;
  for (std::size_t k = 0; k < take; ++k) {
    out.push_back(ring.store_[ring.slot(read_)]);
    read_ = ring.next(read_);
    // The slot has been read: the producer may now reuse it.
    ring.read_position.store(read_, std::memory_order_release);
  }
  return take;
}

}  // namespace morlinex::audio
