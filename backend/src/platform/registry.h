#pragma once
// Reads of registry values under HKEY_LOCAL_MACHINE: typed reads of single values, and
// opened keys whose subkeys and raw values can be walked.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morlinex::platform {

// --- Handle-level reads (the display-adapter class key walk) ---------------------------

/// A registry status code (a Win32 error number).
using RegistryStatus = std::int32_t;
inline constexpr RegistryStatus registry_file_not_found = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr RegistryStatus registry_more_data = 234;      // ERROR_MORE_DATA
inline constexpr RegistryStatus registry_no_more_items = 259;  // ERROR_NO_MORE_ITEMS

/// A key opened with KEY_READ. Destroying it closes it (RegCloseKey).
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  /// RegEnumKeyExW into a cleared buffer of 256 UTF-16 units: the subkey's name, or the
  /// status (registry_no_more_items past the last one).
  virtual std::expected<std::u16string, RegistryStatus> subkey_name(std::uint32_t index) const = 0;
  /// RegOpenKeyExW of a subkey with KEY_READ.
  virtual std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_subkey(std::u16string_view name) const = 0;
  /// RegQueryValueExW without a buffer: the value's size in bytes, whatever its type.
  virtual std::expected<std::uint32_t, RegistryStatus> value_size(std::u16string_view name) const = 0;
  /// RegQueryValueExW into the buffer: the number of bytes read.
  virtual std::expected<std::uint32_t, RegistryStatus> read_value(std::u16string_view name,
                                                                  std::span<std::byte> buffer) const = 0;
};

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

  /// RegOpenKeyExW of a key under HKEY_LOCAL_MACHINE with KEY_READ. A registry that
  /// offers only typed reads has no keys to open.
  virtual std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_key(std::string_view path) const {
    (void)path;
    return std::unexpected(registry_file_not_found);
  }
};

}  // namespace morlinex::platform
