/*
 * Builds CUID2-style identifiers from a time, a counter, a per-generator fingerprint and fresh
 * random characters, hashed with SHA3-512 and written in base 36. to_base36 converts a big-endian
 * byte number to base 36 by repeated long division. random_characters draws characters without
 * bias from the crypto random source. IdGenerator holds the only shared state: an atomic counter
 * and a fingerprint fixed at construction.
 */
#include "history/cuid2.h"

#include <algorithm>
#include <array>
#include <vector>

#include "crypto/crypto.h"

namespace morlinex::history {

namespace {

// Indexed by a remainder 0..35 in to_base36, and also the alphabet for random characters.
constexpr char base36_digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t fingerprint_length = 32;

std::string u64_to_base36(std::uint64_t value) {
  // Big-endian: the loop fills from the last index, so the least significant byte of value lands
  // at index 7.
  std::array<std::uint8_t, 8> bytes{};
  for (int k = 7; k >= 0; --k) {
    bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return to_base36(bytes);
}

/// `count` uniformly drawn characters of `alphabet`: bytes that would favour its first
/// characters are drawn again.
std::string random_characters(std::string_view alphabet, std::size_t count) {
  const std::size_t size = alphabet.size();
  // The largest multiple of the alphabet size not above 256: for 36 that is 252, so bytes 252..255
  // are drawn again and each character has exactly 7 byte values mapping to it.
  const std::size_t limit = 256 - 256 % size;
  std::string out;
  out.reserve(count);
  std::array<std::uint8_t, 64> pool{};
  while (out.size() < count) {
    // Draws 64 bytes at a time and refills until enough bytes have passed the limit, so the number
    // of rounds varies.
    crypto::random_bytes(pool);
    for (const std::uint8_t byte : pool) {
      if (byte >= limit) continue;
      out.push_back(alphabet[byte % size]);
      if (out.size() == count) break;
    }
  }
  return out;
}

std::uint64_t random_u32() {
  std::array<std::uint8_t, 4> bytes{};
  crypto::random_bytes(bytes);
  // Four random bytes put together big-endian, giving a start value below 2^32.
  return (std::uint64_t{bytes[0]} << 24) | (std::uint64_t{bytes[1]} << 16) | (std::uint64_t{bytes[2]} << 8) | bytes[3];
}

std::string hash_base36(std::string_view input) {
  const crypto::Sha3_512Digest digest = crypto::sha3_512(input);
  return to_base36(digest);
}

}  // namespace

std::string to_base36(std::span<const std::uint8_t> big_endian) {
  std::vector<std::uint8_t> number(big_endian.begin(), big_endian.end());
  std::string digits;
  // Leading zero bytes are skipped; input with no nonzero byte never enters the loop and becomes
  // "0" below.
  auto first_nonzero = std::find_if(number.begin(), number.end(), [](std::uint8_t b) { return b != 0; });
  while (first_nonzero != number.end()) {
    // Long division of the remaining bytes by 36; the remainder is the next digit.
    unsigned remainder = 0;
    for (auto it = first_nonzero; it != number.end(); ++it) {
      // remainder is below 36, so current stays below 36*256 and fits an unsigned. For bytes {1,
      // 0} (256): 1/36 gives 0 rem 1, then 256/36 gives 7 rem 4, so the first digit out is '4',
      // and 256 becomes "74".
      const unsigned current = (remainder << 8) | *it;
      *it = static_cast<std::uint8_t>(current / 36);
      remainder = current % 36;
    }
    digits.push_back(base36_digits[remainder]);
    // The quotient only shrinks, so the search resumes from the previous first nonzero byte.
    first_nonzero = std::find_if(first_nonzero, number.end(), [](std::uint8_t b) { return b != 0; });
  }
  if (digits.empty()) return "0";
  // Digits were produced least significant first.
  std::reverse(digits.begin(), digits.end());
  return digits;
}

IdGenerator::IdGenerator()
    : counter_(random_u32()),
      fingerprint_(hash_base36(random_characters(base36_digits, fingerprint_length)).substr(0, fingerprint_length)) {}

std::string IdGenerator::next(platform::SystemTime now) {
  // Negative times are clamped to zero so the cast to unsigned below cannot wrap.
  const std::int64_t milliseconds = std::max<std::int64_t>(now.ticks / 10'000, 0);
  // Relaxed ordering still gives each caller its own value from fetch_add.
  const std::uint64_t count = counter_.fetch_add(1, std::memory_order_relaxed);
  const std::string input = u64_to_base36(static_cast<std::uint64_t>(milliseconds)) +
                            random_characters(base36_digits, cuid2_length) + u64_to_base36(count) + fingerprint_;
  // The leading digit of the hash is skewed towards small values, so it is left out.
  std::string hash = hash_base36(input).substr(1);
  // A digest with leading zero digits comes out shorter; left zero-padding keeps 23 hash
  // characters available.
  if (hash.size() < cuid2_length - 1) hash.insert(0, cuid2_length - 1 - hash.size(), '0');
  // One random lower-case letter, then 23 hash characters, for cuid2_length in total.
  return random_characters("abcdefghijklmnopqrstuvwxyz", 1) + hash.substr(0, cuid2_length - 1);
}

}  // namespace morlinex::history
