#pragma once
// DXGI and Direct3D 11 as the adapter and display listings meet them, and the current
// mode of a GDI display device. The listings walk these objects the way they walk the
// COM ones, one call at a time, so that each call can fail on its own.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morlinex::platform {

/// A failed DXGI call: its HRESULT and the system's text for it (the description the
/// call attached to its error object, else the HRESULT's system message).
struct GraphicsFailure {
  std::uint32_t hresult = 0;
  std::string message;
};

template <class T>
using GraphicsResult = std::expected<T, GraphicsFailure>;

/// DXGI_ERROR_NOT_FOUND: past the last adapter or output.
inline constexpr std::uint32_t dxgi_error_not_found = 0x887A0002;
inline constexpr std::uint32_t dxgi_adapter_flag_software = 2;

struct AdapterLuid {
  std::uint32_t low_part = 0;
  std::int32_t high_part = 0;
};

/// DXGI_ADAPTER_DESC1.
struct AdapterDesc1 {
  std::array<char16_t, 128> description{};
  std::uint32_t vendor_id = 0;
  std::uint32_t device_id = 0;
  std::uint32_t subsys_id = 0;
  std::uint32_t revision = 0;
  std::uint64_t dedicated_video_memory = 0;
  std::uint64_t dedicated_system_memory = 0;
  std::uint64_t shared_system_memory = 0;
  AdapterLuid adapter_luid;
  std::uint32_t flags = 0;
};

struct DesktopRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

/// The fields of DXGI_OUTPUT_DESC that the listing reads.
struct OutputDesc {
  std::array<char16_t, 32> device_name{};
  DesktopRect desktop_coordinates;
  std::int32_t attached_to_desktop = 0;  // a BOOL
};

/// The fields of DXGI_OUTPUT_DESC1 (IDXGIOutput6) that the listing reads.
struct OutputDesc1 {
  std::array<char16_t, 32> device_name{};
  DesktopRect desktop_coordinates;
  std::int32_t attached_to_desktop = 0;  // a BOOL
  std::uint32_t bits_per_color = 0;
  std::int32_t color_space = 0;  // a DXGI_COLOR_SPACE_TYPE
};

/// IDXGIOutput6.
class GraphicsOutput6 {
 public:
  virtual ~GraphicsOutput6() = default;
  virtual GraphicsResult<OutputDesc1> get_desc1() const = 0;
};

/// IDXGIOutput.
class GraphicsOutput {
 public:
  virtual ~GraphicsOutput() = default;
  /// QueryInterface for IDXGIOutput6; null when the output does not have it.
  virtual std::unique_ptr<GraphicsOutput6> query_output6() const = 0;
  virtual GraphicsResult<OutputDesc> get_desc() const = 0;
};

/// IDXGIAdapter1.
class GraphicsAdapter {
 public:
  virtual ~GraphicsAdapter() = default;
  virtual GraphicsResult<AdapterDesc1> get_desc1() const = 0;
  /// The output at the index; fails with DXGI_ERROR_NOT_FOUND past the last one.
  virtual GraphicsResult<std::unique_ptr<GraphicsOutput>> enum_outputs(std::uint32_t index) const = 0;
  /// Creates a Direct3D 11 device on the adapter (its IDXGIAdapter interface, an unknown
  /// driver type, no software module, no flags, these feature levels, SDK version 7) and
  /// releases it at once: the achieved D3D_FEATURE_LEVEL, or none when that fails.
  virtual std::optional<std::uint32_t> create_d3d11_device(std::span<const std::uint32_t> feature_levels) const = 0;
};

/// IDXGIFactory1.
class GraphicsFactory {
 public:
  virtual ~GraphicsFactory() = default;
  /// The adapter at the index; fails with DXGI_ERROR_NOT_FOUND past the last one.
  virtual GraphicsResult<std::unique_ptr<GraphicsAdapter>> enum_adapters1(std::uint32_t index) const = 0;
};

class Graphics {
 public:
  virtual ~Graphics() = default;
  /// CreateDXGIFactory1.
  virtual GraphicsResult<std::unique_ptr<GraphicsFactory>> create_factory() const = 0;
};

/// The DEVMODEW fields of a display mode that the listing reads.
struct DisplayMode {
  std::uint32_t pels_width = 0;
  std::uint32_t pels_height = 0;
  std::uint32_t display_frequency = 0;  // 0 when the system does not say
};

class DisplaySettings {
 public:
  virtual ~DisplaySettings() = default;
  /// EnumDisplaySettingsW for the device's current mode; none when the call fails.
  virtual std::optional<DisplayMode> current_mode(std::u16string_view device_name) const = 0;
};

}  // namespace morlinex::platform
