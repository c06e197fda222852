#include "platform/sim/registry.h"

#include <cctype>

#include "text/utf.h"

namespace morlinex::platform::sim {

std::string SimRegistry::fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void SimRegistry::set_sz(std::string_view key, std::string_view value, std::string_view utf8_text) {
  set_sz_units(key, value, text::utf8_to_utf16(utf8_text));
}

void SimRegistry::set_sz_units(std::string_view key, std::string_view value, std::u16string units) {
  keys_[fold(key)][fold(value)] = Sz{std::move(units)};
}

void SimRegistry::set_dword(std::string_view key, std::string_view value, std::uint32_t data) {
  keys_[fold(key)][fold(value)] = Dword{data};
}

void SimRegistry::set_other_type(std::string_view key, std::string_view value) {
  keys_[fold(key)][fold(value)] = OtherType{};
}

void SimRegistry::remove(std::string_view key, std::string_view value) {
  auto k = keys_.find(fold(key));
  if (k != keys_.end()) k->second.erase(fold(value));
}

void SimRegistry::clear() { keys_.clear(); }

const SimRegistry::Data* SimRegistry::find(std::string_view key, std::string_view value) const {
  const auto k = keys_.find(fold(key));
  if (k == keys_.end()) return nullptr;
  const auto v = k->second.find(fold(value));
  return v == k->second.end() ? nullptr : &v->second;
}

std::optional<std::u16string> SimRegistry::read_sz(std::string_view key, std::string_view value,
                                                   std::size_t buffer_bytes) const {
  const Data* data = find(key, value);
  if (data == nullptr) return std::nullopt;
  const Sz* sz = std::get_if<Sz>(data);
  if (sz == nullptr) return std::nullopt;
  // The typed read hands back the text and its terminator, and fails when they do not fit.
  std::u16string units = sz->text;
  units.push_back(u'\0');
  if (units.size() * 2 > buffer_bytes) return std::nullopt;
  return units;
}

std::optional<std::uint32_t> SimRegistry::read_dword(std::string_view key, std::string_view value) const {
  const Data* data = find(key, value);
  if (data == nullptr) return std::nullopt;
  const Dword* dword = std::get_if<Dword>(data);
  if (dword == nullptr) return std::nullopt;
  return dword->value;
}

json::ReadStatus SimRegistry::load_profile_section(const json::Value& section) {
  if (!section.is_object()) return std::unexpected(json::invalid_type(section, "a map of registry keys"));
  for (const auto& key : section.members()) {
    if (!key.value.is_object()) return std::unexpected(json::invalid_type(key.value, "a map of registry values"));
    for (const auto& value : key.value.members()) {
      const json::Value& data = value.value;
      if (data.is_string()) {
        set_sz(key.key, value.key, data.as_string());
      } else if (data.is_number()) {
        auto dword = json::read_u32(data);
        if (!dword) return std::unexpected(dword.error());
        set_dword(key.key, value.key, *dword);
      } else if (data.is_object()) {
        set_other_type(key.key, value.key);
      } else {
        return std::unexpected(json::invalid_type(data, "a string, a 32-bit number or a {\"type\": ...} object"));
      }
    }
  }
  return {};
}

void load_default_registry(SimRegistry& registry) {
  constexpr std::string_view current_version = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  registry.set_sz(current_version, "ProductName", "Windows 10 Pro");
  registry.set_sz(current_version, "EditionID", "Professional");
  registry.set_sz(current_version, "DisplayVersion", "23H2");
  registry.set_sz(current_version, "ReleaseId", "2009");
  registry.set_sz(current_version, "CurrentBuild", "22631");
  registry.set_dword(current_version, "UBR", 4460);
  registry.set_sz(current_version, "InstallationType", "Client");
}

}  // namespace morlinex::platform::sim
