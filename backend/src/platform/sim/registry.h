#pragma once
// An in-memory registry of HKEY_LOCAL_MACHINE values that reads the way RegGetValueW does.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "json/read.h"
#include "platform/registry.h"

namespace morlinex::platform::sim {

class SimRegistry final : public Registry {
 public:
  struct Sz {
    std::u16string text;
  };
  struct Dword {
    std::uint32_t value = 0;
  };
  /// A value of any other registry type (REG_EXPAND_SZ, REG_BINARY, ...): every typed read fails.
  struct OtherType {};
  /// Raw bytes of a type the typed reads do not take (an odd length, a string without its
  /// terminator): only the handle-level reads see them.
  struct Bytes {
    std::vector<std::uint8_t> data;
  };
  using Data = std::variant<Sz, Dword, OtherType, Bytes>;

  void set_sz(std::string_view key, std::string_view value, std::string_view utf8_text);
  void set_sz_units(std::string_view key, std::string_view value, std::u16string units);
  void set_dword(std::string_view key, std::string_view value, std::uint32_t data);
  void set_other_type(std::string_view key, std::string_view value);
  void remove(std::string_view key, std::string_view value);
  void clear();

  // --- keys as the handle-level reads walk them ---
  /// Creates a key without values (its parents exist through it).
  void add_key(std::string_view key);
  void set_bytes(std::string_view key, std::string_view value, std::vector<std::uint8_t> data);
  /// Opening this key (from HKLM or from its parent) fails with the status.
  void fail_open(std::string_view key, RegistryStatus status);
  /// Enumerating the key's subkeys at this index fails with the status.
  void fail_subkey_enum(std::string_view key, std::uint32_t index, RegistryStatus status);

  /// "registry": {"<key under HKLM>": {"<value>": "text" | 123 | {"type": "REG_BINARY"}}}
  json::ReadStatus load_profile_section(const json::Value& section);

  std::optional<std::u16string> read_sz(std::string_view key, std::string_view value,
                                        std::size_t buffer_bytes) const override;
  std::optional<std::uint32_t> read_dword(std::string_view key, std::string_view value) const override;
  std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_key(std::string_view path) const override;

 private:
  class Key;

  const Data* find(std::string_view key, std::string_view value) const;
  static std::string fold(std::string_view name);  // registry names compare without case
  void remember_name(std::string_view key);
  bool key_exists(const std::string& folded) const;
  /// The subkeys' names as first written, in the order the registry lists them.
  std::vector<std::string> subkey_names(const std::string& folded) const;

  std::map<std::string, std::map<std::string, Data>> keys_;
  std::map<std::string, std::string> key_names_;  // folded path -> path as first written
  std::map<std::string, RegistryStatus> open_failures_;
  std::map<std::pair<std::string, std::uint32_t>, RegistryStatus> enum_failures_;
};

/// The values a Windows 11 Pro 23H2 machine keeps under CurrentVersion.
void load_default_registry(SimRegistry& registry);

}  // namespace morlinex::platform::sim
