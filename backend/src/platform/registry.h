#pragma once
// Typed reads of registry values under HKEY_LOCAL_MACHINE.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morlinex::platform {

class Registry {
 public:
  virtual ~Registry() = default;

  /// A typed read restricted to REG_SZ into a zero-filled buffer of `buffer_bytes`:
  /// the buffer's code units up to the size the system reports (terminator included),
  /// or none when the read fails (missing, another type, or too long for the buffer).
  virtual std::optional<std::u16string> read_sz(std::string_view key, std::string_view value,
                                                std::size_t buffer_bytes) const = 0;
  /// A typed read restricted to REG_DWORD; none when it fails.
  virtual std::optional<std::uint32_t> read_dword(std::string_view key, std::string_view value) const = 0;
};

}  // namespace morlinex::platform
