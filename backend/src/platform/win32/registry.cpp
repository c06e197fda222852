#include "platform/win32/registry.h"

#include <windows.h>

#include <array>

#include "platform/win32/os_error.h"
#include "platform/win32/registry_keys.h"

namespace morlinex::platform::win32 {

namespace {

class Win32Registry final : public Registry {
 public:
  std::optional<std::u16string> read_sz(std::string_view key, std::string_view value,
                                        std::size_t buffer_bytes) const override {
    const std::wstring wide_key = widen(key);
    const std::wstring wide_value = widen(value);
    std::u16string buffer(buffer_bytes / 2, u'\0');
    DWORD size = static_cast<DWORD>(buffer_bytes);
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, wide_key.c_str(), wide_value.c_str(), RRF_RT_REG_SZ,
                                        nullptr, buffer.data(), &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    buffer.resize(std::min<std::size_t>(size / 2, buffer.size()));
    return buffer;
  }

  std::optional<std::uint32_t> read_dword(std::string_view key, std::string_view value) const override {
    const std::wstring wide_key = widen(key);
    const std::wstring wide_value = widen(value);
    DWORD data = 0;
    DWORD size = sizeof data;
    const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, wide_key.c_str(), wide_value.c_str(), RRF_RT_REG_DWORD,
                                        nullptr, &data, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return data;
  }

  std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_key(std::string_view path) const override {
    return open_hklm_key(path);
  }
};

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string registry_failure(LSTATUS status) {
  return system_message(static_cast<DWORD>(status)) + " (os error " + std::to_string(status) + ")";
}

class RunKeyAutoStart final : public AutoStart {
 public:
  explicit RunKeyAutoStart(std::wstring_view name) : name_(name) {}

  std::expected<bool, std::string> is_enabled() override {
    // Any value of the name counts: an entry of another type (left by an installer or a
    // user) would otherwise fail every save, and disable removes it all the same.
    DWORD size = 0;
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, run_key, name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, nullptr,
                                        nullptr, &size);
    if (status == ERROR_SUCCESS) return true;
    if (status == ERROR_FILE_NOT_FOUND) return false;
    return std::unexpected(registry_failure(status));
  }

  std::expected<void, std::string> enable() override {
    std::array<wchar_t, 32768> module{};
    const DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length == 0) return std::unexpected(system_message(GetLastError()));
    const std::wstring command = L"\"" + std::wstring(module.data(), length) + L"\"";
    const LSTATUS status =
        RegSetKeyValueW(HKEY_CURRENT_USER, run_key, name_.c_str(), REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) return std::unexpected(registry_failure(status));
    return {};
  }

  std::expected<void, std::string> disable() override {
    const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, name_.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return std::unexpected(registry_failure(status));
    return {};
  }

 private:
  std::wstring name_;
};

}  // namespace

std::unique_ptr<Registry> make_registry() { return std::make_unique<Win32Registry>(); }

std::unique_ptr<AutoStart> make_autostart(std::wstring_view application_name) {
  return std::make_unique<RunKeyAutoStart>(application_name);
}

}  // namespace morlinex::platform::win32
