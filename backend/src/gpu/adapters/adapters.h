#pragma once
// The graphics adapters of the machine: identity, memory, LUID, the highest Direct3D 11
// feature level a device can be created with, and the driver facts that the registry's
// display-adapter class key holds. Every call enumerates afresh.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "json/write.h"
#include "platform/graphics.h"
#include "platform/registry.h"

namespace morlinex::gpu {

/// One DXGI adapter as shown in the GPU system-info panel (SOT §6.1).
struct AdapterInfo {
  std::uint32_t index = 0;
  std::string description;
  /// Human vendor name derived from the PCI vendor id.
  std::string vendor;
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  std::uint32_t subsys_id = 0;
  std::uint32_t revision = 0;
  double dedicated_video_memory_bytes = 0;
  double dedicated_system_memory_bytes = 0;
  double shared_system_memory_bytes = 0;
  /// True for Microsoft Basic Render Driver / software rasterisers.
  bool is_software = false;
  /// `0x<high>_0x<low>` — the adapter LUID, in the form embedded in PDH
  /// GPU-counter instance names so telemetry can target this adapter.
  std::string luid;
  /// Achieved max D3D feature level, e.g. `"12_1"`, or `None` if no D3D11
  /// device could be created on the adapter.
  std::optional<std::string> feature_level;
  /// Driver version string from the registry, or `None` if not found.
  std::optional<std::string> driver_version;
  /// Driver date string from the registry (as stored, e.g. `"3-14-2024"`).
  std::optional<std::string> driver_date;
};

void write_json(json::Writer& w, const AdapterInfo& adapter);

/// "AMD", "NVIDIA", "Intel", ... for the PCI vendor ids the panel knows; else
/// "Unknown (0x<at least four upper-case hex digits>)".
std::string vendor_name(std::uint32_t vendor_id);

/// "0x<high>_0x<low>", each part as eight upper-case hex digits (the high part as its
/// 32-bit pattern): always 21 characters.
std::string luid_text(platform::AdapterLuid luid);

/// The units up to the first NUL (all of them without one), unpaired surrogates as U+FFFD.
std::string wide_buffer_to_string(std::span<const char16_t> buffer);

/// A registry value of any type read in two steps (size, then a zero-filled buffer of that
/// size) and taken as UTF-16 text; absent when either step fails or the text is empty.
std::optional<std::string> read_registry_string(const platform::RegistryKey& key, std::u16string_view value_name);

inline constexpr std::string_view display_class_key =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

struct DriverFacts {
  std::optional<std::string> version;
  std::optional<std::string> date;
};

/// The "ven_xxxx" / "dev_xxxx" needles that a MatchingDeviceId holds for these ids.
std::string vendor_needle(std::uint32_t vendor_id);
std::string device_needle(std::uint32_t device_id);

/// Scans the four-digit subkeys of the class key for the first whose MatchingDeviceId
/// (lower-cased) holds both needles. Registry failures only leave the facts absent.
DriverFacts find_driver_facts(const platform::Registry& registry, std::string_view class_key, std::uint32_t vendor_id,
                              std::uint32_t device_id);

/// D3D_FEATURE_LEVEL values, highest first: the list the probe tries first, and the one it
/// falls back to on runtimes that refuse levels they do not know.
inline constexpr std::uint32_t probe_levels[] = {0xC100, 0xC000, 0xB100, 0xB000, 0xA100,
                                                 0xA000, 0x9300, 0x9200, 0x9100};
inline constexpr std::uint32_t fallback_probe_levels[] = {0xB000, 0xA100, 0xA000, 0x9300, 0x9200, 0x9100};

/// "12_1" ... "9_1"; none for a value that is no Direct3D 11 level.
std::optional<std::string> feature_level_name(std::uint32_t level);

/// The highest level a device can be created with; none when no device can be.
std::optional<std::string> probe_feature_level(const platform::GraphicsAdapter& adapter);

/// A failed DXGI call as the listings report it.
AppError graphics_error(const platform::GraphicsFailure& failure);

AppResult<std::vector<AdapterInfo>> list_adapters(const platform::Graphics& graphics,
                                                  const platform::Registry& registry);

}  // namespace morlinex::gpu
