#pragma once
// The graphics of a simulated machine: DXGI adapters with their outputs, the Direct3D 11
// runtime's feature-level answers, the current modes of the display devices, and a
// failure for every call the listings make.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "platform/graphics.h"
#include "platform/sim/registry.h"

namespace morlinex::platform::sim {

/// A failure at one index of an enumeration.
struct FailureAt {
  std::uint32_t index = 0;
  GraphicsFailure failure;
};

struct SimOutput {
  /// What GetDesc1 reports; GetDesc reports its first three fields.
  OutputDesc1 desc;
  bool has_output6 = true;
  std::optional<GraphicsFailure> fail_get_desc1;
  std::optional<GraphicsFailure> fail_get_desc;
  /// The device's current mode; none when EnumDisplaySettingsW fails for it.
  std::optional<DisplayMode> mode;
};

struct SimAdapter {
  AdapterDesc1 desc;
  std::optional<GraphicsFailure> fail_get_desc1;
  /// The highest level the hardware supports; none when no device can be created.
  std::optional<std::uint32_t> max_feature_level;
  /// A runtime that refuses any list holding a level above this one (older runtimes do).
  std::optional<std::uint32_t> runtime_max_feature_level;
  std::vector<SimOutput> outputs;
  std::optional<FailureAt> fail_enum_outputs;
};

/// An adapter description's text in its 128-unit buffer (cut when longer).
std::array<char16_t, 128> description_buffer(std::u16string_view text);
/// A device name in its 32-unit buffer (cut when longer).
std::array<char16_t, 32> device_name_buffer(std::u16string_view text);

class SimGraphics final : public Graphics {
 public:
  std::vector<SimAdapter> adapters;
  std::optional<GraphicsFailure> fail_create_factory;
  std::optional<FailureAt> fail_enum_adapters;

  GraphicsResult<std::unique_ptr<GraphicsFactory>> create_factory() const override;

  /// The feature-level lists that device creations were given, in call order.
  std::vector<std::vector<std::uint32_t>> device_creation_calls() const;

  /// "gpu": {"adapters": [...], "failCreateFactory": {...}, "failEnumAdapters": {"index", ...}}
  /// (the keys of the other GPU components are theirs).
  json::ReadStatus load_profile_section(const json::Value& section);

 private:
  struct CallLog {
    std::mutex mutex;
    std::vector<std::vector<std::uint32_t>> device_creations;
  };
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
};

/// EnumDisplaySettingsW of a simulated machine: the mode of the output whose device
/// name is asked for, as the graphics hold it at the time of the call.
class SimDisplaySettings final : public DisplaySettings {
 public:
  explicit SimDisplaySettings(const SimGraphics& graphics) : graphics_(graphics) {}

  std::optional<DisplayMode> current_mode(std::u16string_view device_name) const override;

 private:
  const SimGraphics& graphics_;
};

/// The default machine: an NVIDIA card driving one display and the software adapter.
void load_default_graphics(SimGraphics& graphics);
/// The default machine's display-adapter class key, with the NVIDIA card's driver.
void load_default_display_class_key(SimRegistry& registry);

}  // namespace morlinex::platform::sim
