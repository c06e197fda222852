#include "platform/win32/registry.h"

#include <windows.h>

#include <array>
#include <optional>
#include <vector>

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
// The system's start-up list turns an entry off without touching it under Run: it keeps a
// value of the same name here, REG_BINARY, whose first byte is odd while the entry is off.
constexpr const wchar_t* approved_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::string registry_failure(LSTATUS status) {
  return system_message(static_cast<DWORD>(status)) + " (os error " + std::to_string(status) + ")";
}

struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<unsigned char> data;
};

/// A current-user value as stored (strings unexpanded); none when it or its key is absent.
std::expected<std::optional<StoredValue>, LSTATUS> read_value(const wchar_t* key, const std::wstring& name) {
  StoredValue value;
  DWORD size = 0;
  for (;;) {
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type,
                                        value.data.empty() ? nullptr : value.data.data(), &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (status == ERROR_SUCCESS && size <= value.data.size()) {
      value.data.resize(size);
      return value;
    }
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return std::unexpected(status);
    value.data.resize(size);  // the first call only learns the size; a value may grow meanwhile
  }
}

std::expected<void, std::string> delete_value(const wchar_t* key, const std::wstring& name) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name.c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return std::unexpected(registry_failure(status));
  return {};
}

class RunKeyAutoStart final : public AutoStart {
 public:
  explicit RunKeyAutoStart(std::wstring_view name) : name_(name) {}

  std::expected<bool, std::string> is_enabled() override {
    // Windows runs only a command: a value of another type starts nothing, and enable
    // replaces it.
    const auto command = read_value(run_key, name_);
    if (!command) return std::unexpected(registry_failure(command.error()));
    if (!*command || ((*command)->type != REG_SZ && (*command)->type != REG_EXPAND_SZ)) return false;
    const auto approval = read_value(approved_key, name_);
    if (!approval) return std::unexpected(registry_failure(approval.error()));
    const bool turned_off = *approval && (*approval)->type == REG_BINARY && !(*approval)->data.empty() &&
                            ((*approval)->data.front() & 1) != 0;
    return !turned_off;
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
    // Without a companion the entry is on, for the start-up list as for us; deleting it
    // rather than writing an "on" form leaves nothing behind that the user never had.
    // Done once the command is written, so a failure here leaves the entry off, as reported.
    return delete_value(approved_key, name_);
  }

  std::expected<void, std::string> disable() override {
    if (auto removed = delete_value(run_key, name_); !removed) return removed;
    return delete_value(approved_key, name_);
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
