#pragma once
// The two cryptographic services the back end needs, from libgcrypt on both builds.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace morlinex::crypto {

using Sha3_512Digest = std::array<std::uint8_t, 64>;

Sha3_512Digest sha3_512(std::string_view bytes);

/// Fills the buffer from the library's strong random generator (seeded by the system).
void random_bytes(std::span<std::uint8_t> out);

}  // namespace morlinex::crypto
