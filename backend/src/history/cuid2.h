#pragma once
// Identifiers of saved results in the CUID2 form: 24 characters, a lower-case letter
// followed by 23 of [0-9a-z]. Each id hashes the time, a counter, this process's random
// fingerprint and fresh random entropy with SHA3-512 and writes the hash in base 36, so
// ids neither collide nor reveal when or where they were made.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"

namespace morlinex::history {

inline constexpr std::size_t cuid2_length = 24;

/// A big-endian unsigned number in base 36 with the digits 0-9a-z ("0" for zero).
std::string to_base36(std::span<const std::uint8_t> big_endian);

class IdGenerator {
 public:
  /// Starts the counter at a random value and draws the fingerprint.
  IdGenerator();

  /// Safe to call from several threads at once.
  std::string next(platform::SystemTime now);

 private:
  std::atomic<std::uint64_t> counter_;
  std::string fingerprint_;
};

}  // namespace morlinex::history
