// NVML, loaded at run time. Its few types are declared here as the library's public
// documentation gives them: every function returns an nvmlReturn_t, 0 for success.

#include <windows.h>

#include "platform/win32/gpu.h"

namespace morlinex::platform::win32 {

namespace {

using nvmlReturn_t = int;
// Left incomplete on purpose: only pointers to it cross the library boundary, never its contents.
struct nvmlDevice_st;
using nvmlDevice_t = nvmlDevice_st*;
constexpr nvmlReturn_t nvml_success = 0;
// Sensor selector passed to nvmlDeviceGetTemperature to read the GPU's own temperature sensor.
constexpr unsigned int nvml_temperature_gpu = 0;

using InitFn = nvmlReturn_t (*)();
using ShutdownFn = nvmlReturn_t (*)();
using HandleByIndexFn = nvmlReturn_t (*)(unsigned int, nvmlDevice_t*);
using TemperatureFn = nvmlReturn_t (*)(nvmlDevice_t, unsigned int, unsigned int*);
using ClockInfoFn = nvmlReturn_t (*)(nvmlDevice_t, unsigned int, unsigned int*);
using PowerUsageFn = nvmlReturn_t (*)(nvmlDevice_t, unsigned int*);
using FanSpeedFn = nvmlReturn_t (*)(nvmlDevice_t, unsigned int, unsigned int*);

// GetProcAddress returns a FARPROC, so the cast goes through void*. A missing export gives null,
// which every user of the result checks.
template <class Fn>
Fn lookup(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// The inverse of device_handle_by_index: NvmlDevice carries the native pointer as an integer, and
// this turns it back.
nvmlDevice_t device_of(NvmlDevice device) { return reinterpret_cast<nvmlDevice_t>(device.handle); }

/// A reading through a function the library may lack: none when it is missing or fails.
template <class Fn, class... Args>
std::optional<std::uint32_t> reading(Fn fn, Args... args) {
  if (fn == nullptr) return std::nullopt;
  unsigned int value = 0;
  // The out-parameter always goes last, after the extra arguments, which matches each reading
  // function's signature.
  if (fn(args..., &value) != nvml_success) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

class Session final : public NvmlSession {
 public:
  // Expects nvmlInit_v2 to have succeeded already, as Win32Nvml::open ensures. Every other entry
  // point is resolved once here; any may be null, and the matching method then answers nullopt.
  explicit Session(HMODULE library)
      : library_(library),
        shutdown_(lookup<ShutdownFn>(library, "nvmlShutdown")),
        handle_by_index_(lookup<HandleByIndexFn>(library, "nvmlDeviceGetHandleByIndex_v2")),
        temperature_(lookup<TemperatureFn>(library, "nvmlDeviceGetTemperature")),
        clock_info_(lookup<ClockInfoFn>(library, "nvmlDeviceGetClockInfo")),
        power_usage_(lookup<PowerUsageFn>(library, "nvmlDeviceGetPowerUsage")),
        fan_speed_(lookup<FanSpeedFn>(library, "nvmlDeviceGetFanSpeed_v2")) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // nvmlShutdown balances the successful init. Only then is the library unloaded, since the
  // function pointers point into it.
  ~Session() override {
    if (shutdown_ != nullptr) shutdown_();
    FreeLibrary(library_);
  }

  // The handle is only meaningful while this session, and so the loaded library, is alive.
  std::optional<NvmlDevice> device_handle_by_index(std::uint32_t index) override {
    if (handle_by_index_ == nullptr) return std::nullopt;
    nvmlDevice_t device = nullptr;
    if (handle_by_index_(index, &device) != nvml_success) return std::nullopt;
    return NvmlDevice{reinterpret_cast<std::uintptr_t>(device)};
  }

  std::optional<std::uint32_t> gpu_temperature(NvmlDevice device) override {
    return reading(temperature_, device_of(device), nvml_temperature_gpu);
  }

  std::optional<std::uint32_t> clock_info(NvmlDevice device, NvmlClock clock) override {
    return reading(clock_info_, device_of(device), static_cast<unsigned int>(clock));
  }

  std::optional<std::uint32_t> power_usage(NvmlDevice device) override {
    return reading(power_usage_, device_of(device));
  }

  std::optional<std::uint32_t> fan_speed(NvmlDevice device, std::uint32_t fan) override {
    return reading(fan_speed_, device_of(device), static_cast<unsigned int>(fan));
  }

 private:
  HMODULE library_;
  ShutdownFn shutdown_;
  HandleByIndexFn handle_by_index_;
  TemperatureFn temperature_;
  ClockInfoFn clock_info_;
  PowerUsageFn power_usage_;
  FanSpeedFn fan_speed_;
};

class Win32Nvml final : public Nvml {
 public:
  Win32Nvml(std::wstring library, DWORD load_flags) : library_(std::move(library)), load_flags_(load_flags) {}

  // Each call loads the library and initialises NVML anew. If nvmlInit_v2 is missing or fails, the
  // module is freed before returning null. On success, the Session takes over the module and its
  // shutdown.
  std::unique_ptr<NvmlSession> open() const override {
    const HMODULE library = LoadLibraryExW(library_.c_str(), nullptr, load_flags_);
    if (library == nullptr) return nullptr;
    const auto init = lookup<InitFn>(library, "nvmlInit_v2");
    if (init == nullptr || init() != nvml_success) {
      FreeLibrary(library);
      return nullptr;
    }
    return std::make_unique<Session>(library);
  }

 private:
  std::wstring library_;
  DWORD load_flags_;
};

}  // namespace

// LOAD_LIBRARY_SEARCH_SYSTEM32 limits the search to the system directory, which the header's
// promise relies on.
std::unique_ptr<Nvml> make_nvml() { return make_nvml(L"nvml.dll", LOAD_LIBRARY_SEARCH_SYSTEM32); }

std::unique_ptr<Nvml> make_nvml(std::wstring library, DWORD load_flags) {
  return std::make_unique<Win32Nvml>(std::move(library), load_flags);
}

}  // namespace morlinex::platform::win32
