#include "crypto/crypto.h"

#include <gcrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace morlinex::crypto {

namespace {

// The library's notes (on Windows, for one, a hint about disk statistics its entropy
// gatherer could not read) are not the user's concern; its errors still are.
void log_errors_only(void*, int level, const char* format, va_list arguments) {
  if (level < GCRY_LOG_ERROR || level == GCRY_LOG_DEBUG) return;
  std::vfprintf(stderr, format, arguments);
}

// libgcrypt must be initialised once before its first use; a function-local static
// makes that happen exactly once whichever thread gets here first.
void ensure_initialised() {
  static const bool initialised = [] {
    gcry_set_log_handler(&log_errors_only, nullptr);
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      std::fputs("libgcrypt is older than the version this program was built with\n", stderr);
      std::abort();
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)initialised;
}

}  // namespace

Sha3_512Digest sha3_512(std::string_view bytes) {
  ensure_initialised();
  Sha3_512Digest digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA3_512, digest.data(), bytes.data(), bytes.size());
  return digest;
}

void random_bytes(std::span<std::uint8_t> out) {
  ensure_initialised();
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
}

}  // namespace morlinex::crypto
