/*
 * Wraps a key opened for reading under HKEY_LOCAL_MACHINE in a RegistryKey that closes it when
 * destroyed, so a caller can walk down the tree. Each opened subkey is another such owning
 * wrapper. Values are read in two calls: value_size first, then read_value with a buffer of that
 * many bytes. Any Windows status other than success comes back unchanged as a RegistryStatus.
 */
#include "platform/win32/registry_keys.h"

#include <windows.h>

#include <array>

#include "platform/win32/os_error.h"

namespace morlinex::platform::win32 {

namespace {

// Copies each UTF-16 unit into one wchar_t, which is 16 bits on Windows, so the text passes
// through unchanged.
std::wstring wide_of(std::u16string_view units) { return std::wstring(units.begin(), units.end()); }

// Copying is deleted so that only one object owns the handle and the destructor closes it exactly
// once.
class Key final : public RegistryKey {
 public:
  explicit Key(HKEY key) : key_(key) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() override { RegCloseKey(key_); }

  // A subkey name is limited to the 256-unit buffer, and a longer one fails with the system's
  // status. An index past the last subkey returns the system's no-more-items status, which ends a
  // walk. The length is clamped to the buffer before the copy.
  std::expected<std::u16string, RegistryStatus> subkey_name(std::uint32_t index) const override {
    std::array<wchar_t, 256> name{};
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status = RegEnumKeyExW(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegistryStatus>(status));
    return std::u16string(name.begin(), name.begin() + std::min<std::size_t>(length, name.size()));
  }

  std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_subkey(std::u16string_view name) const override {
    HKEY subkey = nullptr;
    const LSTATUS status = RegOpenKeyExW(key_, wide_of(name).c_str(), 0, KEY_READ, &subkey);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegistryStatus>(status));
    return std::make_unique<Key>(subkey);
  }

  // No data buffer is passed, so the call only reports the value's size in bytes.
  std::expected<std::uint32_t, RegistryStatus> value_size(std::u16string_view name) const override {
    DWORD size = 0;
    const LSTATUS status = RegQueryValueExW(key_, wide_of(name).c_str(), nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegistryStatus>(status));
    return size;
  }

  // The size starts as the buffer's capacity and comes back as the number of bytes written. A
  // buffer that is too small fails with the system's status.
  std::expected<std::uint32_t, RegistryStatus> read_value(std::u16string_view name,
                                                          std::span<std::byte> buffer) const override {
    DWORD size = static_cast<DWORD>(buffer.size());
    const LSTATUS status = RegQueryValueExW(key_, wide_of(name).c_str(), nullptr, nullptr,
                                            reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegistryStatus>(status));
    return size;
  }

 private:
  HKEY key_;
};

}  // namespace

// The path is widened before the call, and the key is opened for reading only.
std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_hklm_key(std::string_view path) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, widen(path).c_str(), 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegistryStatus>(status));
  return std::make_unique<Key>(key);
}

}  // namespace morlinex::platform::win32
