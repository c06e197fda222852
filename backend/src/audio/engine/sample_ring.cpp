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

namespace {
/// The position `count` (at most the capacity) after p, on positions 0 … 2 × capacity − 1.
std::size_t advance(const SampleRing& ring, std::size_t p, std::size_t count);
}  // namespace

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

std::size_t RingProducer::push_frames(const float* samples, std::size_t count, std::size_t frame) {
  SampleRing& ring = *ring_;
  frame = std::max<std::size_t>(frame, 1);
  if (ring.capacity_ - ring.held(cached_read_, write_) < count) {
    cached_read_ = ring.read_position.load(std::memory_order_acquire);
  }
  const std::size_t room = ring.capacity_ - ring.held(cached_read_, write_);
  const std::size_t fits = std::min(count, room);
  const std::size_t take = fits - fits % frame;
  if (take == 0) return 0;
  const std::size_t first_slot = ring.slot(write_);
  const std::size_t first_run = std::min(take, ring.capacity_ - first_slot);
  std::copy_n(samples, first_run, ring.store_.get() + first_slot);
  std::copy_n(samples + first_run, take - first_run, ring.store_.get());
  write_ = advance(ring, write_, take);
  // The samples must be visible before the position that covers them.
  ring.write_position.store(write_, std::memory_order_release);
  return take;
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
  if (take == 0) return 0;
  // Copied in at most two runs (the store wraps once), then published once: the
  // producer may reuse the slots from then on.
  const std::size_t at = out.size();
  out.resize(at + take);
  const std::size_t first_slot = ring.slot(read_);
  const std::size_t first_run = std::min(take, ring.capacity_ - first_slot);
  std::copy_n(ring.store_.get() + first_slot, first_run, out.begin() + static_cast<std::ptrdiff_t>(at));
  std::copy_n(ring.store_.get(), take - first_run, out.begin() + static_cast<std::ptrdiff_t>(at + first_run));
  read_ = advance(ring, read_, take);
  ring.read_position.store(read_, std::memory_order_release);
  return take;
}

namespace {
std::size_t advance(const SampleRing& ring, std::size_t p, std::size_t count) {
  const std::size_t q = p + count;
  return q >= 2 * ring.capacity_ ? q - 2 * ring.capacity_ : q;
}
}  // namespace

}  // namespace morlinex::audio
