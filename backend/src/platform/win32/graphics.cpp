// DXGI adapters and outputs, the Direct3D 11 feature-level probe, and display modes.

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>
#include <oleauto.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <vector>

#include "platform/win32/com_ref.h"
#include "platform/win32/gpu.h"
#include "platform/win32/os_error.h"

namespace morlinex::platform::win32 {

namespace {

// An error object left over from an earlier call must not describe this one.
void forget_error_object() { SetErrorInfo(0, nullptr); }

// Copies a fixed WCHAR array unit by unit into char16_t, keeping all N units: the terminating null
// and whatever follows it. The types have the same width but are distinct, so a plain cast of the
// array is not used.
template <std::size_t N>
std::array<char16_t, N> units_of(const WCHAR (&text)[N]) {
  std::array<char16_t, N> units{};
  for (std::size_t k = 0; k < N; ++k) units[k] = static_cast<char16_t>(text[k]);
  return units;
}

// Copies the RECT's four LONG edges in the order left, top, right, bottom.
DesktopRect rect_of(const RECT& r) {
  return DesktopRect{static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top),
                     static_cast<std::int32_t>(r.right), static_cast<std::int32_t>(r.bottom)};
}

// Wraps an IDXGIOutput6 obtained from Output::query_output6; the ComRef keeps the interface
// referenced for the wrapper's lifetime.
class Output6 final : public GraphicsOutput6 {
 public:
  explicit Output6(ComRef<IDXGIOutput6> output) : output_(std::move(output)) {}

  GraphicsResult<OutputDesc1> get_desc1() const override {
    DXGI_OUTPUT_DESC1 d{};
    // Cleared just before the call, so that on failure graphics_failure reads only what GetDesc1
    // left on this thread.
    forget_error_object();
    if (const HRESULT hr = output_->GetDesc1(&d); FAILED(hr)) return std::unexpected(graphics_failure(hr));
    OutputDesc1 desc;
    desc.device_name = units_of(d.DeviceName);
    desc.desktop_coordinates = rect_of(d.DesktopCoordinates);
    desc.attached_to_desktop = d.AttachedToDesktop;
    desc.bits_per_color = d.BitsPerColor;
    // The DXGI_COLOR_SPACE_TYPE enumerator is passed on as its integer value.
    desc.color_space = static_cast<std::int32_t>(d.ColorSpace);
    return desc;
  }

 private:
  ComRef<IDXGIOutput6> output_;
};

class Output final : public GraphicsOutput {
 public:
  explicit Output(ComRef<IDXGIOutput> output) : output_(std::move(output)) {}

  // An output without the IDXGIOutput6 interface gives null rather than a failure, so callers
  // treat the newer description as optional. A null pointer after a successful query is treated
  // the same way.
  std::unique_ptr<GraphicsOutput6> query_output6() const override {
    ComRef<IDXGIOutput6> output6;
    if (FAILED(output_->QueryInterface(__uuidof(IDXGIOutput6), output6.put_void())) || !output6) return nullptr;
    return std::make_unique<Output6>(std::move(output6));
  }

  GraphicsResult<OutputDesc> get_desc() const override {
    DXGI_OUTPUT_DESC d{};
    forget_error_object();
    if (const HRESULT hr = output_->GetDesc(&d); FAILED(hr)) return std::unexpected(graphics_failure(hr));
    return OutputDesc{units_of(d.DeviceName), rect_of(d.DesktopCoordinates), d.AttachedToDesktop};
  }

 private:
  ComRef<IDXGIOutput> output_;
};

class Adapter final : public GraphicsAdapter {
 public:
  explicit Adapter(ComRef<IDXGIAdapter1> adapter) : adapter_(std::move(adapter)) {}

  GraphicsResult<AdapterDesc1> get_desc1() const override {
    DXGI_ADAPTER_DESC1 d{};
    forget_error_object();
    if (const HRESULT hr = adapter_->GetDesc1(&d); FAILED(hr)) return std::unexpected(graphics_failure(hr));
    AdapterDesc1 desc;
    desc.description = units_of(d.Description);
    desc.vendor_id = d.VendorId;
    desc.device_id = d.DeviceId;
    desc.subsys_id = d.SubSysId;
    desc.revision = d.Revision;
    desc.dedicated_video_memory = d.DedicatedVideoMemory;
    desc.dedicated_system_memory = d.DedicatedSystemMemory;
    desc.shared_system_memory = d.SharedSystemMemory;
    // The LUID keeps its unsigned low part and signed high part, so it can identify the same
    // adapter to other APIs.
    desc.adapter_luid = AdapterLuid{d.AdapterLuid.LowPart, static_cast<std::int32_t>(d.AdapterLuid.HighPart)};
    desc.flags = d.Flags;
    return desc;
  }

  // DXGI answers an index past the last output with DXGI_ERROR_NOT_FOUND. That comes back as a
  // GraphicsFailure like any other error, carrying that code.
  GraphicsResult<std::unique_ptr<GraphicsOutput>> enum_outputs(std::uint32_t index) const override {
    ComRef<IDXGIOutput> output;
    forget_error_object();
    if (const HRESULT hr = adapter_->EnumOutputs(index, output.put()); FAILED(hr)) {
      return std::unexpected(graphics_failure(hr));
    }
    return std::make_unique<Output>(std::move(output));
  }

  // Probes which Direct3D 11 feature level the adapter reaches. D3D11CreateDevice tries the given
  // levels in order and reports the first it can create. Any failure, including the interface
  // query, gives nullopt, with no reason.
  std::optional<std::uint32_t> create_d3d11_device(std::span<const std::uint32_t> feature_levels) const override {
    ComRef<IDXGIAdapter> adapter;
    // D3D11CreateDevice takes an IDXGIAdapter, hence the query from the IDXGIAdapter1 held here.
    if (FAILED(adapter_->QueryInterface(__uuidof(IDXGIAdapter), adapter.put_void())) || !adapter) return std::nullopt;
    std::vector<D3D_FEATURE_LEVEL> levels;
    // The caller passes D3D_FEATURE_LEVEL values as plain integers; they are cast back unchanged
    // and kept in the caller's order.
    for (std::uint32_t level : feature_levels) levels.push_back(static_cast<D3D_FEATURE_LEVEL>(level));
    ComRef<ID3D11Device> device;
    D3D_FEATURE_LEVEL achieved{};
    // With an explicit adapter the driver type must be D3D_DRIVER_TYPE_UNKNOWN. No software module
    // and no creation flags are used.
    const HRESULT hr = D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels.data(),
                                         static_cast<UINT>(levels.size()), D3D11_SDK_VERSION, device.put(), &achieved,
                                         nullptr);
    if (FAILED(hr)) return std::nullopt;
    return static_cast<std::uint32_t>(achieved);  // the device is released here, unused
  }

 private:
  ComRef<IDXGIAdapter1> adapter_;
};

class Factory final : public GraphicsFactory {
 public:
  explicit Factory(ComRef<IDXGIFactory1> factory) : factory_(std::move(factory)) {}

  // Adapters are enumerated by index like outputs: an index past the last adapter fails with
  // DXGI_ERROR_NOT_FOUND.
  GraphicsResult<std::unique_ptr<GraphicsAdapter>> enum_adapters1(std::uint32_t index) const override {
    ComRef<IDXGIAdapter1> adapter;
    forget_error_object();
    if (const HRESULT hr = factory_->EnumAdapters1(index, adapter.put()); FAILED(hr)) {
      return std::unexpected(graphics_failure(hr));
    }
    return std::make_unique<Adapter>(std::move(adapter));
  }

 private:
  ComRef<IDXGIFactory1> factory_;
};

class Win32Graphics final : public Graphics {
 public:
  GraphicsResult<std::unique_ptr<GraphicsFactory>> create_factory() const override {
    ComRef<IDXGIFactory1> factory;
    forget_error_object();
    // Each call creates a fresh factory, which the returned Factory keeps referenced.
    if (const HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.put_void()); FAILED(hr)) {
      return std::unexpected(graphics_failure(hr));
    }
    return std::make_unique<Factory>(std::move(factory));
  }
};

class Win32DisplaySettings final : public DisplaySettings {
 public:
  std::optional<DisplayMode> current_mode(std::u16string_view device_name) const override {
    // dmSize below is set to this same 220. EnumDisplaySettingsW then treats the record as the
    // full structure. dmDriverExtra stays 0 from the memset, so no driver-private bytes are
    // expected after it.
    static_assert(sizeof(DEVMODEW) == 220, "the display-mode record the listing relies on");
    // Widens the name unit by unit; wchar_t is 16 bits on Windows, so nothing is lost.
    const std::wstring name(device_name.begin(), device_name.end());
    DEVMODEW mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = 220;
    // ENUM_CURRENT_SETTINGS asks for the mode in use, not an entry of the mode list. An unknown
    // device name or any failure gives nullopt.
    if (!EnumDisplaySettingsW(name.c_str(), ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
    return DisplayMode{mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency};
  }
};

}  // namespace

// Tries three sources in order: the thread's error-object text, then FormatMessageW's text for the
// HRESULT, then "Unknown error" with the code in hex. The code itself is kept as its unsigned bit
// pattern.
GraphicsFailure graphics_failure(HRESULT hr) {
  std::string message = error_object_text();
  if (message.empty()) message = system_text(static_cast<DWORD>(hr));
  if (message.empty()) message = "Unknown error " + hresult_hex(hr);
  return GraphicsFailure{static_cast<std::uint32_t>(hr), std::move(message)};
}

std::unique_ptr<Graphics> make_graphics() { return std::make_unique<Win32Graphics>(); }

std::unique_ptr<DisplaySettings> make_display_settings() { return std::make_unique<Win32DisplaySettings>(); }

}  // namespace morlinex::platform::win32
