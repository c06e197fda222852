#pragma once
// The NVIDIA Management Library, loaded at run time. Every reading can fail on its own:
// a function that the loaded library does not export fails like one that returns an
// error status.

#include <cstdint>
#include <memory>
#include <optional>

namespace morlinex::platform {

/// An nvmlDevice_t.
struct NvmlDevice {
  std::uintptr_t handle = 0;
};

enum class NvmlClock : std::uint32_t {
  Graphics = 0,  // NVML_CLOCK_GRAPHICS
  Memory = 2,    // NVML_CLOCK_MEM
};

/// A loaded, initialised library. Destroying it shuts the library down (nvmlShutdown)
/// and releases it.
class NvmlSession {
 public:
  virtual ~NvmlSession() = default;
  /// nvmlDeviceGetHandleByIndex_v2.
  virtual std::optional<NvmlDevice> device_handle_by_index(std::uint32_t index) = 0;
  /// nvmlDeviceGetTemperature with NVML_TEMPERATURE_GPU: whole degrees Celsius.
  virtual std::optional<std::uint32_t> gpu_temperature(NvmlDevice device) = 0;
  /// nvmlDeviceGetClockInfo: MHz.
  virtual std::optional<std::uint32_t> clock_info(NvmlDevice device, NvmlClock clock) = 0;
  /// nvmlDeviceGetPowerUsage: milliwatts.
  virtual std::optional<std::uint32_t> power_usage(NvmlDevice device) = 0;
  /// nvmlDeviceGetFanSpeed_v2: percent.
  virtual std::optional<std::uint32_t> fan_speed(NvmlDevice device, std::uint32_t fan) = 0;
};

class Nvml {
 public:
  virtual ~Nvml() = default;
  /// Loads the library and initialises it (nvmlInit_v2); null when the library does not
  /// load, does not export nvmlInit_v2, or fails to initialise (it is released again).
  virtual std::unique_ptr<NvmlSession> open() const = 0;
};

}  // namespace morlinex::platform
