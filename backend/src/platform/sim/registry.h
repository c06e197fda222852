#pragma once
// An in-memory registry of HKEY_LOCAL_MACHINE values that reads the way RegGetValueW does.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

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
  using Data = std::variant<Sz, Dword, OtherType>;

  void set_sz(std::string_view key, std::string_view value, std::string_view utf8_text);
  void set_sz_units(std::string_view key, std::string_view value, std::u16string units);
  void set_dword(std::string_view key, std::string_view value, std::uint32_t data);
  void set_other_type(std::string_view key, std::string_view value);
  void remove(std::string_view key, std::string_view value);
  void clear();

  /// "registry": {"<key under HKLM>": {"<value>": "text" | 123 | {"type": "REG_BINARY"}}}
  json::ReadStatus load_profile_section(const json::Value& section);

  std::optional<std::u16string> read_sz(std::string_view key, std::string_view value,
                                        std::size_t buffer_bytes) const override;
  std::optional<std::uint32_t> read_dword(std::string_view key, std::string_view value) const override;

 private:
  const Data* find(std::string_view key, std::string_view value) const;
  static std::string fold(std::string_view name);  // registry names compare without case

  std::map<std::string, std::map<std::string, Data>> keys_;
};

/// The values a Windows 11 Pro 23H2 machine keeps under CurrentVersion.
void load_default_registry(SimRegistry& registry);

}  // namespace morlinex::platform::sim
