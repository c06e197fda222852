/*
 * Computes an MD5 digest a piece at a time. update gathers input into 64-byte blocks, passes each
 * full block to compress and keeps a running byte total. finish sends the padding and the bit
 * length through update itself, then reads the four state words out as the digest. compress mixes
 * one block into the four-word state in four rounds of sixteen steps, each round with its own
 * function and word order. Input may be split anywhere across calls to update; the digest depends
 * only on the bytes joined in order.
 */
#include "audio/recorder/md5.h"

#include <bit>
#include <cstring>

namespace morlinex::audio {

namespace {

// Builds a word from four bytes, least significant first, so the result does not depend on the
// host's byte order.
inline std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// One step of each round: a = b + ((a + f(b, c, d) + word + constant) <<< shift).
#define MD5_STEP(f, a, b, c, d, word, constant, shift) \
  a = b + std::rotl(a + f(b, c, d) + (word) + (constant), shift)

// Takes y's bit where x has a bit set and z's bit elsewhere, the same as (x & y) | (~x & z).
inline std::uint32_t f1(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
// Takes x's bit where z has a bit set and y's bit elsewhere, the same as (x & z) | (y & ~z).
inline std::uint32_t f2(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t f3(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t f4(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

}  // namespace

// The working variables take turns as the target (a, d, c, b). The results are added back into
// state_ at the end, so each block builds on the state left by the ones before it.
void Md5::compress(const std::uint8_t* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

  MD5_STEP(f1, a, b, c, d, m[0], 0xd76aa478, 7);
  MD5_STEP(f1, d, a, b, c, m[1], 0xe8c7b756, 12);
  MD5_STEP(f1, c, d, a, b, m[2], 0x242070db, 17);
  MD5_STEP(f1, b, c, d, a, m[3], 0xc1bdceee, 22);
  MD5_STEP(f1, a, b, c, d, m[4], 0xf57c0faf, 7);
  MD5_STEP(f1, d, a, b, c, m[5], 0x4787c62a, 12);
  MD5_STEP(f1, c, d, a, b, m[6], 0xa8304613, 17);
  MD5_STEP(f1, b, c, d, a, m[7], 0xfd469501, 22);
  MD5_STEP(f1, a, b, c, d, m[8], 0x698098d8, 7);
  MD5_STEP(f1, d, a, b, c, m[9], 0x8b44f7af, 12);
  MD5_STEP(f1, c, d, a, b, m[10], 0xffff5bb1, 17);
  MD5_STEP(f1, b, c, d, a, m[11], 0x895cd7be, 22);
  MD5_STEP(f1, a, b, c, d, m[12], 0x6b901122, 7);
  MD5_STEP(f1, d, a, b, c, m[13], 0xfd987193, 12);
  MD5_STEP(f1, c, d, a, b, m[14], 0xa679438e, 17);
  MD5_STEP(f1, b, c, d, a, m[15], 0x49b40821, 22);

  MD5_STEP(f2, a, b, c, d, m[1], 0xf61e2562, 5);
  MD5_STEP(f2, d, a, b, c, m[6], 0xc040b340, 9);
  MD5_STEP(f2, c, d, a, b, m[11], 0x265e5a51, 14);
  MD5_STEP(f2, b, c, d, a, m[0], 0xe9b6c7aa, 20);
  MD5_STEP(f2, a, b, c, d, m[5], 0xd62f105d, 5);
  MD5_STEP(f2, d, a, b, c, m[10], 0x02441453, 9);
  MD5_STEP(f2, c, d, a, b, m[15], 0xd8a1e681, 14);
  MD5_STEP(f2, b, c, d, a, m[4], 0xe7d3fbc8, 20);
  MD5_STEP(f2, a, b, c, d, m[9], 0x21e1cde6, 5);
  MD5_STEP(f2, d, a, b, c, m[14], 0xc33707d6, 9);
  MD5_STEP(f2, c, d, a, b, m[3], 0xf4d50d87, 14);
  MD5_STEP(f2, b, c, d, a, m[8], 0x455a14ed, 20);
  MD5_STEP(f2, a, b, c, d, m[13], 0xa9e3e905, 5);
  MD5_STEP(f2, d, a, b, c, m[2], 0xfcefa3f8, 9);
  MD5_STEP(f2, c, d, a, b, m[7], 0x676f02d9, 14);
  MD5_STEP(f2, b, c, d, a, m[12], 0x8d2a4c8a, 20);

  MD5_STEP(f3, a, b, c, d, m[5], 0xfffa3942, 4);
  MD5_STEP(f3, d, a, b, c, m[8], 0x8771f681, 11);
  MD5_STEP(f3, c, d, a, b, m[11], 0x6d9d6122, 16);
  MD5_STEP(f3, b, c, d, a, m[14], 0xfde5380c, 23);
  MD5_STEP(f3, a, b, c, d, m[1], 0xa4beea44, 4);
  MD5_STEP(f3, d, a, b, c, m[4], 0x4bdecfa9, 11);
  MD5_STEP(f3, c, d, a, b, m[7], 0xf6bb4b60, 16);
  MD5_STEP(f3, b, c, d, a, m[10], 0xbebfbc70, 23);
  MD5_STEP(f3, a, b, c, d, m[13], 0x289b7ec6, 4);
  MD5_STEP(f3, d, a, b, c, m[0], 0xeaa127fa, 11);
  MD5_STEP(f3, c, d, a, b, m[3], 0xd4ef3085, 16);
  MD5_STEP(f3, b, c, d, a, m[6], 0x04881d05, 23);
  MD5_STEP(f3, a, b, c, d, m[9], 0xd9d4d039, 4);
  MD5_STEP(f3, d, a, b, c, m[12], 0xe6db99e5, 11);
  MD5_STEP(f3, c, d, a, b, m[15], 0x1fa27cf8, 16);
  MD5_STEP(f3, b, c, d, a, m[2], 0xc4ac5665, 23);

  MD5_STEP(f4, a, b, c, d, m[0], 0xf4292244, 6);
  MD5_STEP(f4, d, a, b, c, m[7], 0x432aff97, 10);
  MD5_STEP(f4, c, d, a, b, m[14], 0xab9423a7, 15);
  MD5_STEP(f4, b, c, d, a, m[5], 0xfc93a039, 21);
  MD5_STEP(f4, a, b, c, d, m[12], 0x655b59c3, 6);
  MD5_STEP(f4, d, a, b, c, m[3], 0x8f0ccc92, 10);
  MD5_STEP(f4, c, d, a, b, m[10], 0xffeff47d, 15);
  MD5_STEP(f4, b, c, d, a, m[1], 0x85845dd1, 21);
  MD5_STEP(f4, a, b, c, d, m[8], 0x6fa87e4f, 6);
  MD5_STEP(f4, d, a, b, c, m[15], 0xfe2ce6e0, 10);
  MD5_STEP(f4, c, d, a, b, m[6], 0xa3014314, 15);
  MD5_STEP(f4, b, c, d, a, m[13], 0x4e0811a1, 21);
  MD5_STEP(f4, a, b, c, d, m[4], 0xf7537e82, 6);
  MD5_STEP(f4, d, a, b, c, m[11], 0xbd3af235, 10);
  MD5_STEP(f4, c, d, a, b, m[2], 0x2ad7d2bb, 15);
  MD5_STEP(f4, b, c, d, a, m[9], 0xeb86d391, 21);

  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

#undef MD5_STEP

void Md5::update(std::span<const std::uint8_t> bytes) {
  total_bytes_ += bytes.size();
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  // A partly filled block is topped up first. If the input still does not complete it, the
  // function returns with the bytes kept in pending_.
  if (pending_size_ > 0) {
    const std::size_t take = std::min(left, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    left -= take;
    if (pending_size_ < pending_.size()) return;
    compress(pending_.data());
    pending_size_ = 0;
  }
  // Whole blocks are compressed straight from the caller's buffer without copying. The remainder,
  // always under 64 bytes, waits in pending_.
  for (; left >= 64; p += 64, left -= 64) compress(p);
  if (left > 0) std::memcpy(pending_.data(), p, left);
  pending_size_ = left;
}

Md5::Digest Md5::finish() {
  // This is read before the padding goes through update, which adds the padding's own bytes to
  // total_bytes_.
  const std::uint64_t bit_length = total_bytes_ * 8;
  std::array<std::uint8_t, 72> tail{};
  tail[0] = 0x80;
  // The padding ends 8 bytes short of a block boundary. With 10 bytes pending, pad is 46 and the
  // 54 tail bytes complete one block. With 60 pending, pad is 60 and 68 bytes fill this block and
  // one more. The tail's 72 bytes fit the largest case, pad 64 at 56 pending.
  const std::size_t pad = (pending_size_ < 56 ? 56 : 120) - pending_size_;
  // The length in bits goes in the last 8 bytes, least significant byte first.
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bit_length >> (8 * i));
  update(std::span(tail.data(), pad + 8));
  Digest out;
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(state_[i] >> (8 * k));
  }
  return out;
}

}  // namespace morlinex::audio
