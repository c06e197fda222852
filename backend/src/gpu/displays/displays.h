#pragma once
// The displays of the machine: every output of every DXGI adapter with its current mode,
// colour depth, colour space and HDR state where the system reports them, and the
// adapter that drives it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "json/write.h"
#include "platform/graphics.h"

namespace morlinex::gpu {

/// One attached display (SOT §6.1).
struct DisplayInfo {
  /// GDI device name, e.g. `\\.\DISPLAY1`.
  std::string device_name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> refresh_hz;
  /// Bits per colour **channel** (8, 10, …) from `GetDesc1`.
  std::optional<std::uint32_t> bits_per_color;
  /// `Some(true)` when the output is in an HDR colour space, `None` when the
  /// colour space could not be read.
  std::optional<bool> hdr_enabled;
  std::optional<std::string> color_space;
  std::uint32_t driving_adapter_index = 0;
  std::string driving_adapter;
  bool attached_to_desktop = false;
};

void write_json(json::Writer& w, const DisplayInfo& display);

/// DXGI_COLOR_SPACE_TYPE 12 (HDR10, BT.2100 PQ) is the only HDR colour space.
inline constexpr std::int32_t hdr10_color_space = 12;

/// The panel's name of a DXGI_COLOR_SPACE_TYPE.
std::string color_space_name(std::int32_t color_space);

/// "<description> (<vendor name>)", as the display list names the driving adapter.
std::string adapter_label(const platform::AdapterDesc1& desc);

AppResult<std::vector<DisplayInfo>> list_displays(const platform::Graphics& graphics,
                                                  const platform::DisplaySettings& settings);

}  // namespace morlinex::gpu
