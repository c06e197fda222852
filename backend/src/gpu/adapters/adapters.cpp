/*
 * Lists the machine's DXGI adapters and describes each one. list_adapters asks a fresh factory for
 * adapters by index until it reports not-found. For each adapter it reads the description, looks
 * up the driver version and date under the display class registry key by vendor and device
 * needles, and probes the highest Direct3D 11 feature level. write_json then writes the
 * AdapterInfo under camelCase keys. Registry and probe failures only leave those fields absent,
 * while any other DXGI failure aborts the whole listing.
 */
#include "gpu/adapters/adapters.h"

#include <array>
#include <cstdio>

#include "text/utf.h"

namespace morlinex::gpu {

// Keys are the camelCase forms of the field names registered in type_registration.cpp, and the two
// must stay in step. The optional members go through json::write_json.
void write_json(json::Writer& w, const AdapterInfo& a) {
  w.begin_object();
  w.key("index");
  w.u64(a.index);
  w.key("description");
  w.string(a.description);
  w.key("vendor");
  w.string(a.vendor);
  w.key("vendorId");
  w.u64(a.vendor_id);
  w.key("deviceId");
  w.u64(a.device_id);
  w.key("subsysId");
  w.u64(a.subsys_id);
  w.key("revision");
  w.u64(a.revision);
  w.key("dedicatedVideoMemoryBytes");
  w.f64(a.dedicated_video_memory_bytes);
  w.key("dedicatedSystemMemoryBytes");
  w.f64(a.dedicated_system_memory_bytes);
  w.key("sharedSystemMemoryBytes");
  w.f64(a.shared_system_memory_bytes);
  w.key("isSoftware");
  w.boolean(a.is_software);
  w.key("luid");
  w.string(a.luid);
  w.key("featureLevel");
  json::write_json(w, a.feature_level);
  w.key("driverVersion");
  json::write_json(w, a.driver_version);
  w.key("driverDate");
  json::write_json(w, a.driver_date);
  w.end_object();
}

namespace {

// snprintf into 16 chars is enough for any 32-bit value under "%04X", "%04x" or "%08X"; for
// example, hex(0x10DE, "%04X") gives "10DE". The format must take exactly one unsigned argument.
std::string hex(std::uint32_t value, const char* format) {
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), format, static_cast<unsigned>(value));
  return buffer.data();
}

// ASCII-only, so bytes outside A–Z, UTF-8 lead bytes included, pass through untouched whatever the
// locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

// Caps an unbroken run of failed subkey-name reads in find_driver_facts.
constexpr std::uint32_t max_enum_failures_in_a_row = 64;

// Only subkeys named by exactly four ASCII digits, such as "0000", are inspected; every other name
// is skipped.
bool is_four_ascii_digits(std::u16string_view name) {
  if (name.size() != 4) return false;
  for (char16_t unit : name) {
    if (unit < u'0' || unit > u'9') return false;
  }
  return true;
}

/// The facts of one subkey when its MatchingDeviceId holds both needles.
std::optional<DriverFacts> facts_if_matching(const platform::RegistryKey& subkey, std::string_view vendor,
                                             std::string_view device) {
  // A missing MatchingDeviceId becomes "", which holds neither needle. Lower-casing lets
  // "PCI\VEN_10DE&DEV_2204" match the lower-case needles "ven_10de" and "dev_2204".
  const std::string id = ascii_lowercase(read_registry_string(subkey, u"MatchingDeviceId").value_or(""));
  if (id.find(vendor) == std::string::npos || id.find(device) == std::string::npos) return std::nullopt;
  // Each value is read on its own, so either may be absent while the other is present.
  return DriverFacts{read_registry_string(subkey, u"DriverVersion"), read_registry_string(subkey, u"DriverDate")};
}

}  // namespace

// Both 0x1002 and 0x1022 map to the same name. With "%04X", 0xABC yields "Unknown (0x0ABC)".
std::string vendor_name(std::uint32_t vendor_id) {
  switch (vendor_id) {
    case 0x1002:
    case 0x1022:
      return "AMD";
    case 0x10DE:
      return "NVIDIA";
    case 0x1414:
      return "Microsoft";
    case 0x5143:
      return "Qualcomm";
    case 0x8086:
      return "Intel";
    default:
      return "Unknown (0x" + hex(vendor_id, "%04X") + ")";
  }
}

// high_part is cast to its 32-bit pattern, so a high part of -1 prints as FFFFFFFF. High 0 with
// low 0x1234 gives "0x00000000_0x00001234".
std::string luid_text(platform::AdapterLuid luid) {
  return "0x" + hex(static_cast<std::uint32_t>(luid.high_part), "%08X") + "_0x" + hex(luid.low_part, "%08X");
}

// When there is no NUL, find returns npos and substr(0, npos) keeps every unit.
std::string wide_buffer_to_string(std::span<const char16_t> buffer) {
  std::u16string_view units(buffer.data(), buffer.size());
  units = units.substr(0, units.find(u'\0'));
  return text::utf16_to_utf8_lossy(units);
}

std::optional<std::string> read_registry_string(const platform::RegistryKey& key, std::u16string_view value_name) {
  const auto size = key.value_size(value_name);
  // A failed size query and a zero size both mean absent, before any buffer is made.
  if (!size || *size == 0) return std::nullopt;
  std::vector<std::byte> buffer(*size, std::byte{0});
  const auto read = key.read_value(value_name, buffer);
  if (!read) return std::nullopt;
  // Clamped so that a read count above the buffer's size cannot index past it.
  const std::size_t bytes = std::min<std::size_t>(*read, buffer.size());
  std::u16string units(bytes / 2, u'\0');  // a trailing odd byte is no unit
  for (std::size_t k = 0; k < units.size(); ++k) {
    // Units are assembled little-endian: bytes 0x41 0x00 give u'A'.
    units[k] = static_cast<char16_t>(std::to_integer<unsigned>(buffer[2 * k]) |
                                     (std::to_integer<unsigned>(buffer[2 * k + 1]) << 8));
  }
  // A stored terminating NUL and anything after it is cut here, so a value holding only NULs ends
  // up absent.
  std::string text = wide_buffer_to_string(units);
  if (text.empty()) return std::nullopt;
  return text;
}

// Lower-case hex, padded to at least four digits: 0x10DE gives "ven_10de", and device 0x2204 gives
// "dev_2204".
std::string vendor_needle(std::uint32_t vendor_id) { return "ven_" + hex(vendor_id, "%04x"); }

std::string device_needle(std::uint32_t device_id) { return "dev_" + hex(device_id, "%04x"); }

DriverFacts find_driver_facts(const platform::Registry& registry, std::string_view class_key, std::uint32_t vendor_id,
                              std::uint32_t device_id) {
  const std::string vendor = vendor_needle(vendor_id);
  const std::string device = device_needle(device_id);
  const auto class_key_handle = registry.open_key(class_key);
  // A class key that cannot be opened leaves both facts absent.
  if (!class_key_handle) return {};
  std::uint32_t failures_in_a_row = 0;
  // Only registry_no_more_items ends the walk normally; any other failure just moves on to the
  // next index.
  for (std::uint32_t index = 0;; ++index) {
    const auto name = (*class_key_handle)->subkey_name(index);
    if (!name) {
      if (name.error() == platform::registry_no_more_items) break;
      // One unreadable name is skipped; a key that fails at every index (deleted while
      // open) would otherwise be asked four billion times.
      if (++failures_in_a_row == max_enum_failures_in_a_row) break;
      continue;
    }
    // Reset on success, so only an unbroken run of 64 failures stops the scan.
    failures_in_a_row = 0;
    if (!is_four_ascii_digits(*name)) continue;
    const auto subkey = (*class_key_handle)->open_subkey(*name);
    if (!subkey) continue;
    // The first matching subkey wins, so two adapters with the same vendor and device ids get the
    // same facts.
    if (auto facts = facts_if_matching(**subkey, vendor, device)) return *facts;
  }
  return {};
}

// Maps exactly the nine values in probe_levels; anything else gives none.
std::optional<std::string> feature_level_name(std::uint32_t level) {
  switch (level) {
    case 0xC100: return "12_1";
    case 0xC000: return "12_0";
    case 0xB100: return "11_1";
    case 0xB000: return "11_0";
    case 0xA100: return "10_1";
    case 0xA000: return "10_0";
    case 0x9300: return "9_3";
    case 0x9200: return "9_2";
    case 0x9100: return "9_1";
    default: return std::nullopt;
  }
}

// The fallback list is tried only when the full list fails. A level outside the nine known values
// also gives none.
std::optional<std::string> probe_feature_level(const platform::GraphicsAdapter& adapter) {
  auto level = adapter.create_d3d11_device(probe_levels);
  if (!level) level = adapter.create_d3d11_device(fallback_probe_levels);
  if (!level) return std::nullopt;
  return feature_level_name(*level);
}

// Every DXGI failure is reported as ErrorCode::Device with the failure's own message.
AppError graphics_error(const platform::GraphicsFailure& failure) {
  return make_app_error(ErrorCode::Device, failure.message);
}

namespace {

// The memory sizes become doubles for the f64 wire form. is_software tests only the software flag
// bit.
AdapterInfo describe_adapter(std::uint32_t index, const platform::AdapterDesc1& desc, const DriverFacts& facts) {
  AdapterInfo info;
  info.index = index;
  info.description = wide_buffer_to_string(desc.description);
  info.vendor = vendor_name(desc.vendor_id);
  info.vendor_id = desc.vendor_id;
  info.device_id = desc.device_id;
  info.subsys_id = desc.subsys_id;
  info.revision = desc.revision;
  info.dedicated_video_memory_bytes = static_cast<double>(desc.dedicated_video_memory);
  info.dedicated_system_memory_bytes = static_cast<double>(desc.dedicated_system_memory);
  info.shared_system_memory_bytes = static_cast<double>(desc.shared_system_memory);
  info.is_software = (desc.flags & platform::dxgi_adapter_flag_software) != 0;
  info.luid = luid_text(desc.adapter_luid);
  info.driver_version = facts.version;
  info.driver_date = facts.date;
  return info;
}

}  // namespace

// A failed factory rejects the whole call. Enumeration ends at dxgi_error_not_found; any other
// failure returns an error and drops the adapters already gathered.
AppResult<std::vector<AdapterInfo>> list_adapters(const platform::Graphics& graphics,
                                                  const platform::Registry& registry) {
  auto factory = graphics.create_factory();
  if (!factory) return std::unexpected(graphics_error(factory.error()));
  std::vector<AdapterInfo> adapters;
  for (std::uint32_t index = 0;; ++index) {
    auto adapter = (*factory)->enum_adapters1(index);
    if (!adapter) {
      if (adapter.error().hresult == platform::dxgi_error_not_found) break;
      return std::unexpected(graphics_error(adapter.error()));
    }
    const auto desc = (*adapter)->get_desc1();
    if (!desc) return std::unexpected(graphics_error(desc.error()));
    const DriverFacts facts = find_driver_facts(registry, display_class_key, desc->vendor_id, desc->device_id);
    AdapterInfo info = describe_adapter(index, *desc, facts);
    // The probe runs for each adapter, so one listing creates a Direct3D 11 device on every
    // adapter.
    info.feature_level = probe_feature_level(**adapter);
    adapters.push_back(std::move(info));
  }
  return adapters;
}

}  // namespace morlinex::gpu
