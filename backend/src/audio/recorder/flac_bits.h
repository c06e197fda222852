#pragma once
// Big-endian bit packing and the two checksums of FLAC frames.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace morlinex::audio::flac {

/// A growable byte buffer that does not clear what it is about to overwrite.
class ByteBuffer {
 public:
  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void set_size(std::size_t size) { size_ = size; }
  /// Makes the capacity at least `bytes`, keeping the content.
  void reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    const std::size_t capacity = std::max(bytes, 2 * capacity_);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Writes bits most significant first after the buffer's content. The caller makes
/// room for the worst case beforehand (see `reserve`).
class BitWriter {
 public:
  explicit BitWriter(ByteBuffer& out) : out_(out), pos_(out.size()) {}

  /// Makes room for at least `bytes` more bytes.
  void reserve(std::size_t bytes) {
    out_.set_size(pos_);  // what is stored so far moves with the buffer when it grows
    out_.reserve(pos_ + bytes + 8);
  }

  /// The low `count` bits of `value`, count <= 32.
  void put(std::uint32_t value, unsigned count) {
    acc_ = (acc_ << count) | (count == 32 ? value : (value & ((std::uint32_t{1} << count) - 1)));
    filled_ += count;
    if (filled_ >= 32) {
      filled_ -= 32;
      const auto word = static_cast<std::uint32_t>(acc_ >> filled_);
      std::uint8_t* p = out_.data() + pos_;
      p[0] = static_cast<std::uint8_t>(word >> 24);
      p[1] = static_cast<std::uint8_t>(word >> 16);
      p[2] = static_cast<std::uint8_t>(word >> 8);
      p[3] = static_cast<std::uint8_t>(word);
      pos_ += 4;
    }
  }

  /// A signed value in `count` bits, two's complement.
  void put_signed(std::int32_t value, unsigned count) { put(static_cast<std::uint32_t>(value), count); }

  void put_zeros(std::uint32_t count) {
    for (; count >= 32; count -= 32) put(0, 32);
    if (count > 0) put(0, count);
  }

  /// Rice code of an already folded value with parameter k <= 30.
  void put_rice(std::uint32_t folded, unsigned k) {
    const std::uint32_t quotient = folded >> k;
    const std::uint32_t tail = (std::uint32_t{1} << k) | (folded & ((std::uint32_t{1} << k) - 1));
    if (quotient < 32 - k) {  // unary zeros, the stop bit and k bits fit one word
      put(tail, quotient + k + 1);
    } else {
      put_zeros(quotient);
      put(tail, k + 1);
    }
  }

  /// Pads with zero bits to a whole byte and stores every pending byte.
  void align() {
    if (filled_ % 8 != 0) put(0, 8 - filled_ % 8);
    while (filled_ >= 8) {
      filled_ -= 8;
      out_.data()[pos_++] = static_cast<std::uint8_t>(acc_ >> filled_);
    }
  }

  /// Aligns and makes what was written the buffer's content.
  void finish_bytes() {
    align();
    out_.set_size(pos_);
  }

  /// Bytes stored so far; every bit written is among them right after align().
  std::size_t byte_position() const { return pos_; }

 private:
  ByteBuffer& out_;
  std::size_t pos_;
  std::uint64_t acc_ = 0;
  unsigned filled_ = 0;
};

namespace detail {

constexpr std::array<std::uint8_t, 256> crc8_table() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
    t[i] = static_cast<std::uint8_t>(c);
  }
  return t;
}

constexpr std::array<std::array<std::uint16_t, 256>, 8> crc16_tables() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
    t[0][i] = static_cast<std::uint16_t>(c);
  }
  // Slicing tables: t[k][i] is the CRC of byte i followed by k zero bytes.
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = t[k - 1][i];
      t[k][i] = static_cast<std::uint16_t>((prev << 8) ^ t[0][prev >> 8]);
    }
  }
  return t;
}

inline constexpr auto crc8_lookup = crc8_table();
inline constexpr auto crc16_lookup = crc16_tables();

}  // namespace detail

/// CRC-8, polynomial x^8 + x^2 + x + 1, initial value 0 (frame headers).
inline std::uint8_t crc8(std::span<const std::uint8_t> bytes) {
  std::uint8_t c = 0;
  for (std::uint8_t b : bytes) c = detail::crc8_lookup[c ^ b];
  return c;
}

/// CRC-16, polynomial x^16 + x^15 + x^2 + 1, initial value 0 (whole frames).
inline std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
  const auto& t = detail::crc16_lookup;
  std::uint16_t c = 0;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; n -= 8, p += 8) {
    c = static_cast<std::uint16_t>(t[7][(c >> 8) ^ p[0]] ^ t[6][(c & 0xFF) ^ p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                   t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n > 0; --n, ++p) c = static_cast<std::uint16_t>((c << 8) ^ t[0][(c >> 8) ^ *p]);
  return c;
}

}  // namespace morlinex::audio::flac
