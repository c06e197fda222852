#pragma once
// MD5 message digest (RFC 1321), for the audio signature that FLAC streams carry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morlinex::audio {

class Md5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  void update(std::span<const std::uint8_t> bytes);
  /// The digest of everything given so far; the object is spent afterwards.
  Digest finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 4> state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace morlinex::audio
