/*
 * Lists every output of every DXGI adapter as a DisplayInfo. list_displays walks adapters and,
 * inside each, its outputs by index until not-found. describe_output prefers the richer
 * query_output6 description, which gives bit depth, colour space and HDR state, and otherwise uses
 * the plain one. It then replaces the desktop-rectangle size, and sets the refresh rate, from the
 * current display mode when the settings give one. The driving adapter's index and label are
 * attached last, and any DXGI failure other than end of enumeration aborts the whole list.
 */
#include "gpu/displays/displays.h"

#include "gpu/adapters/adapters.h"

namespace morlinex::gpu {

// Key order and names must match what the bindings declare for DisplayInfo. The optional members
// go through json::write_json.
void write_json(json::Writer& w, const DisplayInfo& d) {
  w.begin_object();
  w.key("deviceName");
  w.string(d.device_name);
  w.key("width");
  w.u64(d.width);
  w.key("height");
  w.u64(d.height);
  w.key("refreshHz");
  json::write_json(w, d.refresh_hz);
  w.key("bitsPerColor");
  json::write_json(w, d.bits_per_color);
  w.key("hdrEnabled");
  json::write_json(w, d.hdr_enabled);
  w.key("colorSpace");
  json::write_json(w, d.color_space);
  w.key("drivingAdapterIndex");
  w.u64(d.driving_adapter_index);
  w.key("drivingAdapter");
  w.string(d.driving_adapter);
  w.key("attachedToDesktop");
  w.boolean(d.attached_to_desktop);
  w.end_object();
}

// Values 0, 1 and 12 have names; any other, such as 2, becomes "Colour space 2".
std::string color_space_name(std::int32_t color_space) {
  switch (color_space) {
    case 0:
      return "SDR (sRGB / BT.709)";
    case 1:
      return "scRGB (linear BT.709)";
    case hdr10_color_space:
      return "HDR10 (BT.2100 PQ)";
    default:
      return "Colour space " + std::to_string(color_space);
  }
}

// The vendor part comes from vendor_name, so an unknown id gives "... (Unknown (0x0ABC))".
std::string adapter_label(const platform::AdapterDesc1& desc) {
  return wide_buffer_to_string(desc.description) + " (" + vendor_name(desc.vendor_id) + ")";
}

namespace {

/// What both output descriptions give.
struct OutputPlacement {
  std::string device_name;
  std::u16string device_name_units;  // up to its first NUL, for the mode query
  platform::DesktopRect desktop;
  bool attached = false;
};

// Works for both output description types, since it reads only the members they share.
template <class Desc>
OutputPlacement placement_of(const Desc& desc) {
  OutputPlacement p;
  p.device_name = wide_buffer_to_string(desc.device_name);
  const std::u16string_view units(desc.device_name.data(), desc.device_name.size());
  p.device_name_units = std::u16string(units.substr(0, units.find(u'\0')));
  p.desktop = desc.desktop_coordinates;
  // Only a flag equal to exactly 1 counts as attached.
  p.attached = desc.attached_to_desktop == 1;
  return p;
}

/// Right minus left as the unsigned 32-bit value it wraps to; a rectangle is never inverted.
std::uint32_t extent(std::int32_t low, std::int32_t high) {
  // Unsigned subtraction gives the right width across the origin: left -1920 and right 0 give 0
  // minus 0xFFFFF880, which wraps to 1920.
  return static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low);
}

AppResult<DisplayInfo> describe_output(const platform::GraphicsOutput& output,
                                       const platform::DisplaySettings& settings) {
  DisplayInfo info;
  OutputPlacement placement;
  // Only this branch fills bits_per_color, color_space and hdr_enabled; on the fallback path they
  // stay absent.
  if (const auto output6 = output.query_output6()) {
    const auto desc = output6->get_desc1();
    if (!desc) return std::unexpected(graphics_error(desc.error()));
    placement = placement_of(*desc);
    info.bits_per_color = desc->bits_per_color;
    info.color_space = color_space_name(desc->color_space);
    // True only for colour space 12, so any other readable space gives false rather than absent.
    info.hdr_enabled = desc->color_space == hdr10_color_space;
  } else {
    const auto desc = output.get_desc();
    if (!desc) return std::unexpected(graphics_error(desc.error()));
    placement = placement_of(*desc);
  }
  info.device_name = std::move(placement.device_name);
  // The desktop rectangle's size is kept only when no current mode can be read.
  info.width = extent(placement.desktop.left, placement.desktop.right);
  info.height = extent(placement.desktop.top, placement.desktop.bottom);
  // The mode query uses the name units cut at the first NUL. A reported frequency of 0 leaves
  // refresh_hz absent.
  if (const auto mode = settings.current_mode(placement.device_name_units)) {
    info.width = mode->pels_width;
    info.height = mode->pels_height;
    if (mode->display_frequency != 0) info.refresh_hz = mode->display_frequency;
  }
  info.attached_to_desktop = placement.attached;
  return info;
}

}  // namespace

AppResult<std::vector<DisplayInfo>> list_displays(const platform::Graphics& graphics,
                                                  const platform::DisplaySettings& settings) {
  auto factory = graphics.create_factory();
  if (!factory) return std::unexpected(graphics_error(factory.error()));
  std::vector<DisplayInfo> displays;
  for (std::uint32_t adapter_index = 0;; ++adapter_index) {
    auto adapter = (*factory)->enum_adapters1(adapter_index);
    if (!adapter) {
      if (adapter.error().hresult == platform::dxgi_error_not_found) break;
      return std::unexpected(graphics_error(adapter.error()));
    }
    const auto desc = (*adapter)->get_desc1();
    if (!desc) return std::unexpected(graphics_error(desc.error()));
    const std::string label = adapter_label(*desc);
    for (std::uint32_t output_index = 0;; ++output_index) {
      auto output = (*adapter)->enum_outputs(output_index);
      if (!output) {
        if (output.error().hresult == platform::dxgi_error_not_found) break;
        return std::unexpected(graphics_error(output.error()));
      }
      // A failure describing one output rejects the whole list, not just that display.
      auto info = describe_output(**output, settings);
      if (!info) return std::unexpected(std::move(info).error());
      info->driving_adapter_index = adapter_index;
      // The label is built once per adapter and copied into each of its outputs.
      info->driving_adapter = label;
      displays.push_back(std::move(*info));
    }
  }
  return displays;
}

}  // namespace morlinex::gpu
