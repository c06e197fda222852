/*
 * Keeps registry values in a map from folded key paths to maps from folded value names to data.
 * Typed reads (read_sz, read_dword) look a value up directly. Handle-level reads go through Key
 * objects that open paths, list subkeys and copy raw value bytes. Subkeys are never stored on
 * their own: a key exists when its path is stored, or when some stored path starts with it plus a
 * backslash. Injected open and enumeration failures are checked before any lookup. A Key holds a
 * reference to the registry, sees later changes and must not outlive it.
 */
#include "platform/sim/registry.h"

#include <cctype>
#include <cstring>
#include <set>

#include "text/utf.h"

namespace morlinex::platform::sim {

std::string SimRegistry::fold(std::string_view name) {
  std::string out(name);
  // Folds byte by byte; the cast to unsigned char keeps bytes above 0x7F a valid argument to
  // std::tolower.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void SimRegistry::set_sz(std::string_view key, std::string_view value, std::string_view utf8_text) {
  set_sz_units(key, value, text::utf8_to_utf16(utf8_text));
}

void SimRegistry::set_sz_units(std::string_view key, std::string_view value, std::u16string units) {
  remember_name(key);
  // Setting a value replaces data of any type. remember_name keeps only the first spelling of the
  // key path, so a later call in different case changes the data but not the name that subkey
  // listings show.
  keys_[fold(key)][fold(value)] = Sz{std::move(units)};
}

void SimRegistry::set_dword(std::string_view key, std::string_view value, std::uint32_t data) {
  remember_name(key);
  keys_[fold(key)][fold(value)] = Dword{data};
}

void SimRegistry::set_other_type(std::string_view key, std::string_view value) {
  remember_name(key);
  keys_[fold(key)][fold(value)] = OtherType{};
}

void SimRegistry::remove(std::string_view key, std::string_view value) {
  auto k = keys_.find(fold(key));
  // Only the value goes. The key path stays in keys_ and key_names_, so open_key still finds it
  // with no values left.
  if (k != keys_.end()) k->second.erase(fold(value));
}

void SimRegistry::clear() {
  // Injected failures are dropped too, so after clear every open fails only because the key is
  // absent.
  keys_.clear();
  key_names_.clear();
  open_failures_.clear();
  enum_failures_.clear();
}

const SimRegistry::Data* SimRegistry::find(std::string_view key, std::string_view value) const {
  const auto k = keys_.find(fold(key));
  if (k == keys_.end()) return nullptr;
  const auto v = k->second.find(fold(value));
  // The pointer points into the map and stays valid until that value is set again, removed or
  // cleared.
  return v == k->second.end() ? nullptr : &v->second;
}

std::optional<std::u16string> SimRegistry::read_sz(std::string_view key, std::string_view value,
                                                   std::size_t buffer_bytes) const {
  const Data* data = find(key, value);
  if (data == nullptr) return std::nullopt;
  const Sz* sz = std::get_if<Sz>(data);
  // A value of another type (Dword, OtherType, Bytes) fails the same way as an absent one.
  if (sz == nullptr) return std::nullopt;
  // The typed read hands back the text and its terminator, and fails when they do not fit.
  std::u16string units = sz->text;
  units.push_back(u'\0');
  // Example: "abc" becomes 4 units, which is 8 bytes. A buffer_bytes of 7 gives nullopt, while 8
  // returns all four units with the terminator.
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
    add_key(key.key);  // a key without values still exists
    for (const auto& value : key.value.members()) {
      const json::Value& data = value.value;
      if (data.is_string()) {
        set_sz(key.key, value.key, data.as_string());
      } else if (data.is_number()) {
        // A number that read_u32 refuses ends the load. Keys and values set before it stay set.
        auto dword = json::read_u32(data);
        if (!dword) return std::unexpected(dword.error());
        set_dword(key.key, value.key, *dword);
      } else if (data.is_object()) {
        // The object's contents are not read: {"type": "REG_BINARY"} and {} both store OtherType.
        set_other_type(key.key, value.key);
      } else {
        return std::unexpected(json::invalid_type(data, "a string, a 32-bit number or a {\"type\": ...} object"));
      }
    }
  }
  return {};
}

// --- keys as the handle-level reads walk them ----------------------------------------

void SimRegistry::remember_name(std::string_view key) { key_names_.try_emplace(fold(key), std::string(key)); }

void SimRegistry::add_key(std::string_view key) {
  remember_name(key);
  // operator[] creates an empty value map when the path is new and leaves existing values
  // untouched.
  keys_[fold(key)];
}

void SimRegistry::set_bytes(std::string_view key, std::string_view value, std::vector<std::uint8_t> data) {
  remember_name(key);
  keys_[fold(key)][fold(value)] = Bytes{std::move(data)};
}

// The failure is kept by folded path until clear(), and it applies to any spelling of that path.
void SimRegistry::fail_open(std::string_view key, RegistryStatus status) { open_failures_[fold(key)] = status; }

void SimRegistry::fail_subkey_enum(std::string_view key, std::uint32_t index, RegistryStatus status) {
  enum_failures_[{fold(key), index}] = status;
}

bool SimRegistry::key_exists(const std::string& folded) const {
  if (keys_.contains(folded)) return true;
  const std::string prefix = folded + "\\";
  // Example: for folded "a" the prefix is "a\\". Because the map is sorted, any path under it
  // sorts at or just after lower_bound, so a stored "a\\b" makes "a" exist, while a stored "ab"
  // does not.
  const auto after = keys_.lower_bound(prefix);
  return after != keys_.end() && after->first.starts_with(prefix);
}

std::vector<std::string> SimRegistry::subkey_names(const std::string& folded) const {
  const std::string prefix = folded + "\\";
  std::map<std::string, std::string> children;  // folded name -> name as written
  // This walks the sorted range of descendants and takes each one's first component after the
  // prefix. For prefix "a\\" and path "a\\b\\c", find stops at the second backslash, so length is
  // 1 and the child is "b", even when "a\\b" itself was never stored.
  for (auto k = keys_.lower_bound(prefix); k != keys_.end() && k->first.starts_with(prefix); ++k) {
    const std::size_t end = k->first.find('\\', prefix.size());
    const std::size_t length = (end == std::string::npos ? k->first.size() : end) - prefix.size();
    const auto written = key_names_.find(k->first);
    // The spelling is cut from the descendant's own remembered path. Folding keeps lengths, so the
    // folded offsets apply to it. try_emplace keeps the spelling of the first descendant in folded
    // order.
    const std::string& original = written == key_names_.end() ? k->first : written->second;
    children.try_emplace(k->first.substr(prefix.size(), length), original.substr(prefix.size(), length));
  }
  std::vector<std::string> names;
  // The order is that of the folded names in children, and subkey_name's indexes follow this
  // order.
  for (auto& [_, name] : children) names.push_back(std::move(name));
  return names;
}

namespace {

// Builds a value's bytes as the handle-level reads return them, in little-endian order. "ab" gives
// 6 bytes (two units and the terminator), and the Dword 4460 (0x116C) gives 6C 11 00 00.
std::vector<std::uint8_t> raw_bytes(const SimRegistry::Data& data) {
  std::vector<std::uint8_t> out;
  auto put_u16 = [&](char16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  if (const auto* sz = std::get_if<SimRegistry::Sz>(&data)) {
    for (char16_t unit : sz->text) put_u16(unit);
    put_u16(u'\0');  // a stored string keeps its terminator
  } else if (const auto* dword = std::get_if<SimRegistry::Dword>(&data)) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(dword->value >> shift));
  } else if (const auto* bytes = std::get_if<SimRegistry::Bytes>(&data)) {
    out = bytes->data;
  }
  return out;
}

}  // namespace

class SimRegistry::Key final : public RegistryKey {
 public:
  Key(const SimRegistry& registry, std::string path) : registry_(registry), path_(std::move(path)) {}

  std::expected<std::u16string, RegistryStatus> subkey_name(std::uint32_t index) const override {
    // The injected failure is checked before the index range, so it can be set at an index past
    // the last subkey.
    const auto failure = registry_.enum_failures_.find({fold(path_), index});
    if (failure != registry_.enum_failures_.end()) return std::unexpected(failure->second);
    // The names are recomputed on every call. A change to the registry between calls shifts the
    // indexes of an enumeration in progress.
    const std::vector<std::string> names = registry_.subkey_names(fold(path_));
    if (index >= names.size()) return std::unexpected(registry_no_more_items);
    std::u16string name = text::utf8_to_utf16(names[index]);
    // A name of 255 units is returned; one of 256 or more fails with registry_more_data.
    if (name.size() >= 256) return std::unexpected(registry_more_data);
    return name;
  }

  std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> open_subkey(std::u16string_view name) const override {
    // The child path is built from path_ as first given, and open_key folds it, so injected open
    // failures also apply to keys reached through their parent.
    return registry_.open_key(path_ + "\\" + text::utf16_to_utf8_lossy(name));
  }

  std::expected<std::uint32_t, RegistryStatus> value_size(std::u16string_view name) const override {
    // Value names pass through a lossy conversion to UTF-8, then find folds both parts.
    const Data* data = registry_.find(path_, text::utf16_to_utf8_lossy(name));
    if (data == nullptr) return std::unexpected(registry_file_not_found);
    return static_cast<std::uint32_t>(raw_bytes(*data).size());
  }

  std::expected<std::uint32_t, RegistryStatus> read_value(std::u16string_view name,
                                                          std::span<std::byte> buffer) const override {
    const Data* data = registry_.find(path_, text::utf16_to_utf8_lossy(name));
    if (data == nullptr) return std::unexpected(registry_file_not_found);
    const std::vector<std::uint8_t> bytes = raw_bytes(*data);
    // Example: a Dword needs 4 bytes, so a 3-byte buffer gets registry_more_data and nothing is
    // copied.
    if (bytes.size() > buffer.size()) return std::unexpected(registry_more_data);
    // An empty value copies nothing, so an empty buffer's data pointer never reaches memcpy.
    if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return static_cast<std::uint32_t>(bytes.size());
  }

 private:
  // A reference to the registry, which must outlive this key.
  const SimRegistry& registry_;
  std::string path_;
};

std::expected<std::unique_ptr<RegistryKey>, RegistryStatus> SimRegistry::open_key(std::string_view path) const {
  const std::string folded = fold(path);
  const auto failure = open_failures_.find(folded);
  if (failure != open_failures_.end()) return std::unexpected(failure->second);
  if (!key_exists(folded)) return std::unexpected(registry_file_not_found);
  // The key keeps the path as given rather than folded, so the subkey paths it builds keep the
  // caller's spelling.
  return std::make_unique<Key>(*this, std::string(path));
}

void load_default_registry(SimRegistry& registry) {
  // The default machine's values. Later set_ calls overwrite any of them, and clear() removes
  // them.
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
