/*
 * Simulates the DXGI graphics stack for tests. SimGraphics holds adapters with their outputs plus
 * optional failures, read from the profile's gpu section or set to the default machine.
 * create_factory copies that list into a factory, and its adapter and output views copy their own
 * records again, so later changes to SimGraphics never reach handles already given out. Adapter
 * views share one call log with SimGraphics, which records every D3D11 device request.
 * SimDisplaySettings answers display-mode lookups by device name from the adapters currently set,
 * and a helper writes the default machine's display driver class keys into a simulated registry.
 */
#include "platform/sim/graphics.h"

#include <algorithm>

#include "platform/sim/profile_reading.h"
#include "text/utf.h"

namespace morlinex::platform::sim {

// Fills a fixed-size UTF-16 field: copies at most N units and zero-fills the rest. A text of N
// units or more fills the array with no terminating zero; for example, 130 units into the 128-unit
// description keep the first 128.
template <std::size_t N>
static std::array<char16_t, N> units_buffer(std::u16string_view text) {
  std::array<char16_t, N> buffer{};
  std::copy_n(text.begin(), std::min(text.size(), N), buffer.begin());
  return buffer;
}

std::array<char16_t, 128> description_buffer(std::u16string_view text) { return units_buffer<128>(text); }
std::array<char16_t, 32> device_name_buffer(std::u16string_view text) { return units_buffer<32>(text); }

namespace {

// Returned for any index past the end of a list, which is how enumeration ends.
GraphicsFailure not_found() { return GraphicsFailure{dxgi_error_not_found, "The object was not found."}; }

// An output handle that holds its own copy of the output record.
class SimOutputView final : public GraphicsOutput {
 public:
  explicit SimOutputView(SimOutput output) : output_(std::move(output)) {}

  class Output6 final : public GraphicsOutput6 {
   public:
    explicit Output6(SimOutput output) : output_(std::move(output)) {}
    GraphicsResult<OutputDesc1> get_desc1() const override {
      if (output_.fail_get_desc1) return std::unexpected(*output_.fail_get_desc1);
      return output_.desc;
    }

   private:
    SimOutput output_;
  };

  std::unique_ptr<GraphicsOutput6> query_output6() const override {
    // Returns null when the profile turned output6 off, so callers must handle a missing
    // interface.
    if (!output_.has_output6) return nullptr;
    return std::make_unique<Output6>(output_);
  }

  GraphicsResult<OutputDesc> get_desc() const override {
    if (output_.fail_get_desc) return std::unexpected(*output_.fail_get_desc);
    // Built from the desc1 record, so both descriptions agree on name, coordinates and attachment;
    // only their failures are set separately.
    return OutputDesc{output_.desc.device_name, output_.desc.desktop_coordinates, output_.desc.attached_to_desktop};
  }

 private:
  SimOutput output_;
};

template <class Log>
class SimAdapterView final : public GraphicsAdapter {
 public:
  SimAdapterView(SimAdapter adapter, std::shared_ptr<Log> log) : adapter_(std::move(adapter)), log_(std::move(log)) {}

  GraphicsResult<AdapterDesc1> get_desc1() const override {
    if (adapter_.fail_get_desc1) return std::unexpected(*adapter_.fail_get_desc1);
    return adapter_.desc;
  }

  GraphicsResult<std::unique_ptr<GraphicsOutput>> enum_outputs(std::uint32_t index) const override {
    // The configured failure is checked before the range, so it can sit past the last output, for
    // example at index 0 of an adapter with no outputs.
    if (adapter_.fail_enum_outputs && adapter_.fail_enum_outputs->index == index) {
      return std::unexpected(adapter_.fail_enum_outputs->failure);
    }
    if (index >= adapter_.outputs.size()) return std::unexpected(not_found());
    return std::make_unique<SimOutputView>(adapter_.outputs[index]);
  }

  // The runtime answers with the first listed level the hardware supports.
  std::optional<std::uint32_t> create_d3d11_device(std::span<const std::uint32_t> levels) const override {
    {
      // Each request is logged, as the full list of levels asked for, before any check, so failed
      // creations also appear in device_creation_calls.
      std::scoped_lock lock(log_->mutex);
      log_->device_creations.emplace_back(levels.begin(), levels.end());
    }
    // A runtime ceiling fails the whole call if any requested level is above it, even when a lower
    // level in the list would do.
    if (adapter_.runtime_max_feature_level) {
      for (std::uint32_t level : levels) {
        if (level > *adapter_.runtime_max_feature_level) return std::nullopt;  // E_INVALIDARG
      }
    }
    // An adapter with no level, which a profile gets with "featureLevel": null, can never create a
    // device.
    if (!adapter_.max_feature_level) return std::nullopt;
    // Example: asking for 12_1 then 11_0 on an adapter whose level is 11_0 returns 0xB000. The
    // same request with runtimeMaxFeatureLevel 11_1 has already failed above because of 12_1.
    for (std::uint32_t level : levels) {
      if (level <= *adapter_.max_feature_level) return level;
    }
    return std::nullopt;
  }

 private:
  SimAdapter adapter_;
  std::shared_ptr<Log> log_;
};

// A factory sees the adapters as they were when it was created, as DXGI's does.
template <class Log>
class SimFactory final : public GraphicsFactory {
 public:
  // Takes copies of the adapters and the failure, so only the log is shared with SimGraphics after
  // creation.
  SimFactory(std::vector<SimAdapter> adapters, std::optional<FailureAt> fail, std::shared_ptr<Log> log)
      : adapters_(std::move(adapters)), fail_(std::move(fail)), log_(std::move(log)) {}

  GraphicsResult<std::unique_ptr<GraphicsAdapter>> enum_adapters1(std::uint32_t index) const override {
    // As with outputs, the failure index is tested before the range check.
    if (fail_ && fail_->index == index) return std::unexpected(fail_->failure);
    if (index >= adapters_.size()) return std::unexpected(not_found());
    return std::make_unique<SimAdapterView<Log>>(adapters_[index], log_);
  }

 private:
  std::vector<SimAdapter> adapters_;
  std::optional<FailureAt> fail_;
  std::shared_ptr<Log> log_;
};

}  // namespace

GraphicsResult<std::unique_ptr<GraphicsFactory>> SimGraphics::create_factory() const {
  if (fail_create_factory) return std::unexpected(*fail_create_factory);
  // Passes the shared log_ on, so requests made through any factory appear in this object's
  // device_creation_calls.
  return std::make_unique<SimFactory<CallLog>>(adapters, fail_enum_adapters, log_);
}

std::vector<std::vector<std::uint32_t>> SimGraphics::device_creation_calls() const {
  // Returns a copy taken under the log mutex: one list of levels per request, in call order.
  std::scoped_lock lock(log_->mutex);
  return log_->device_creations;
}

// Searches the current adapters, not a factory's copy, and returns the first output whose name
// matches. That output's mode may itself be empty.
std::optional<DisplayMode> SimDisplaySettings::current_mode(std::u16string_view device_name) const {
  for (const SimAdapter& adapter : graphics_.adapters) {
    for (const SimOutput& output : adapter.outputs) {
      const std::u16string_view name(output.desc.device_name.data(), output.desc.device_name.size());
      // The stored name is cut at its first zero unit; a full 32-unit name with no zero is
      // compared whole.
      if (name.substr(0, name.find(u'\0')) == device_name) return output.mode;
    }
  }
  return std::nullopt;
}

// --- the profile ------------------------------------------------------------------------

namespace {

using profile::member;

// Names map to the codes in the table and any other string is an error. A number goes through
// read_code as the raw value.
json::ReadResult<std::uint32_t> read_feature_level(const json::Value& v) {
  if (v.is_string()) {
    static constexpr std::pair<std::string_view, std::uint32_t> names[] = {
        {"12_1", 0xC100}, {"12_0", 0xC000}, {"11_1", 0xB100}, {"11_0", 0xB000}, {"10_1", 0xA100},
        {"10_0", 0xA000}, {"9_3", 0x9300},  {"9_2", 0x9200},  {"9_1", 0x9100}};
    for (const auto& [name, level] : names) {
      if (v.as_string() == name) return level;
    }
    return std::unexpected(json::invalid_value(v, "a feature level from \"9_1\" to \"12_1\", or a number"));
  }
  return profile::read_code(v);
}

json::ReadResult<FailureAt> read_failure_at(const json::Value& v) {
  if (auto r = profile::only_known_keys(v, "a failure {\"index\", \"hresult\", \"message\"}",
                                        {"index", "hresult", "message"});
      !r) {
    return std::unexpected(r.error());
  }
  FailureAt at;
  TRY(member<json::read_u32>(v, "index", at.index));
  // Every member except index is copied into a fresh object, so the graphics-failure reader sees
  // only hresult and message.
  json::Value rest = json::Value::object();
  for (const auto& m : v.members()) {
    if (m.key != "index") rest.members().push_back(m);
  }
  at.failure = TRY(profile::read_graphics_failure(rest));
  return at;
}

// BOOL fields: true/false, or the integer a driver put there.
json::ReadResult<std::int32_t> read_bool_field(const json::Value& v) {
  // true and false become 1 and 0; any other 32-bit integer is kept as written.
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  return json::read_i32(v);
}

json::ReadResult<DesktopRect> read_rect(const json::Value& v) {
  TRY(profile::only_known_keys(v, "a rectangle {\"left\", \"top\", \"right\", \"bottom\"}",
                               {"left", "top", "right", "bottom"}));
  DesktopRect rect;
  TRY(member<json::read_i32>(v, "left", rect.left));
  TRY(member<json::read_i32>(v, "top", rect.top));
  TRY(member<json::read_i32>(v, "right", rect.right));
  TRY(member<json::read_i32>(v, "bottom", rect.bottom));
  return rect;
}

json::ReadResult<std::optional<DisplayMode>> read_mode(const json::Value& v) {
  // null means the output reports no display mode.
  if (v.is_null()) return std::optional<DisplayMode>{};
  TRY(profile::only_known_keys(v, "a display mode {\"width\", \"height\", \"frequency\"}",
                               {"width", "height", "frequency"}));
  DisplayMode mode;
  TRY(member<json::read_u32>(v, "width", mode.pels_width));
  TRY(member<json::read_u32>(v, "height", mode.pels_height));
  TRY(member<json::read_u32>(v, "frequency", mode.display_frequency));
  return std::optional<DisplayMode>{mode};
}

json::ReadResult<SimOutput> read_output(const json::Value& v) {
  TRY(profile::only_known_keys(v, "a simulated output",
                               {"deviceName", "desktop", "attachedToDesktop", "output6", "bitsPerColor", "colorSpace",
                                "failGetDesc1", "failGetDesc", "mode"}));
  SimOutput output;
  // These defaults are set before the members are read: the output is attached to the desktop and
  // named \\.\DISPLAY1.
  output.desc.attached_to_desktop = 1;
  std::u16string name = u"\\\\.\\DISPLAY1";
  TRY(member<profile::read_units>(v, "deviceName", name));
  // The name is packed into the 32-unit field, so a longer name is cut to 32 units.
  output.desc.device_name = device_name_buffer(name);
  TRY(member<read_rect>(v, "desktop", output.desc.desktop_coordinates));
  TRY(member<read_bool_field>(v, "attachedToDesktop", output.desc.attached_to_desktop));
  TRY(member<json::read_bool>(v, "output6", output.has_output6));
  TRY(member<json::read_u32>(v, "bitsPerColor", output.desc.bits_per_color));
  TRY(member<json::read_i32>(v, "colorSpace", output.desc.color_space));
  TRY(member<json::read_nullable<profile::read_graphics_failure>>(v, "failGetDesc1", output.fail_get_desc1));
  TRY(member<json::read_nullable<profile::read_graphics_failure>>(v, "failGetDesc", output.fail_get_desc));
  TRY(member<read_mode>(v, "mode", output.mode));
  return output;
}

json::ReadResult<AdapterLuid> read_luid(const json::Value& v) {
  TRY(profile::only_known_keys(v, "a LUID {\"high\", \"low\"}", {"high", "low"}));
  AdapterLuid luid;
  TRY(member<json::read_i32>(v, "high", luid.high_part));
  TRY(member<json::read_u32>(v, "low", luid.low_part));
  return luid;
}

json::ReadResult<SimAdapter> read_adapter(const json::Value& v) {
  TRY(profile::only_known_keys(
      v, "a simulated adapter",
      {"description", "vendorId", "deviceId", "subsysId", "revision", "dedicatedVideoMemory", "dedicatedSystemMemory",
       "sharedSystemMemory", "luid", "flags", "featureLevel", "runtimeMaxFeatureLevel", "failGetDesc1",
       "failEnumOutputs", "outputs"}));
  SimAdapter adapter;
  // Without featureLevel an adapter supports up to 11_0 (0xB000 in the table). A null featureLevel
  // removes the level, and device creation then always fails.
  adapter.max_feature_level = 0xB000;
  std::u16string description;
  TRY(member<profile::read_units>(v, "description", description));
  // Descriptions longer than 128 units are cut to fit.
  adapter.desc.description = description_buffer(description);
  TRY(member<profile::read_code>(v, "vendorId", adapter.desc.vendor_id));
  TRY(member<profile::read_code>(v, "deviceId", adapter.desc.device_id));
  TRY(member<profile::read_code>(v, "subsysId", adapter.desc.subsys_id));
  TRY(member<profile::read_code>(v, "revision", adapter.desc.revision));
  TRY(member<profile::read_u64>(v, "dedicatedVideoMemory", adapter.desc.dedicated_video_memory));
  TRY(member<profile::read_u64>(v, "dedicatedSystemMemory", adapter.desc.dedicated_system_memory));
  TRY(member<profile::read_u64>(v, "sharedSystemMemory", adapter.desc.shared_system_memory));
  TRY(member<read_luid>(v, "luid", adapter.desc.adapter_luid));
  TRY(member<profile::read_code>(v, "flags", adapter.desc.flags));
  TRY(member<json::read_nullable<read_feature_level>>(v, "featureLevel", adapter.max_feature_level));
  TRY(member<json::read_nullable<read_feature_level>>(v, "runtimeMaxFeatureLevel", adapter.runtime_max_feature_level));
  TRY(member<json::read_nullable<profile::read_graphics_failure>>(v, "failGetDesc1", adapter.fail_get_desc1));
  TRY(member<json::read_nullable<read_failure_at>>(v, "failEnumOutputs", adapter.fail_enum_outputs));
  TRY(member<json::read_list<read_output>>(v, "outputs", adapter.outputs));
  return adapter;
}

}  // namespace

json::ReadStatus SimGraphics::load_profile_section(const json::Value& section) {
  if (!section.is_object()) return std::unexpected(json::invalid_type(section, "a map of GPU settings"));
  // adapters replaces the whole list only when the key is given. Other keys of the shared gpu
  // section, such as pdh and nvml, are not read here.
  if (const json::Value* list = section.find("adapters")) {
    adapters = TRY(json::read_list<read_adapter>(*list));
  }
  TRY(member<json::read_nullable<profile::read_graphics_failure>>(section, "failCreateFactory", fail_create_factory));
  TRY(member<json::read_nullable<read_failure_at>>(section, "failEnumAdapters", fail_enum_adapters));
  return {};
}

// --- the default machine -----------------------------------------------------------------

void load_default_graphics(SimGraphics& graphics) {
  // Sets up a discrete card with one 2560x1440 output at 165 Hz and a software adapter with no
  // outputs; both report level 12_1.
  SimAdapter card;
  card.desc.description = description_buffer(u"NVIDIA GeForce RTX 4070");
  card.desc.vendor_id = 0x10DE;
  card.desc.device_id = 0x2786;
  card.desc.subsys_id = 0x51011462;
  card.desc.revision = 0xA1;
  card.desc.dedicated_video_memory = 12878610432;
  card.desc.shared_system_memory = 17112760320;
  card.desc.adapter_luid = AdapterLuid{0x0000D1E5, 0};
  card.max_feature_level = 0xC100;
  SimOutput display;
  display.desc.device_name = device_name_buffer(u"\\\\.\\DISPLAY1");
  display.desc.desktop_coordinates = DesktopRect{0, 0, 2560, 1440};
  display.desc.attached_to_desktop = 1;
  display.desc.bits_per_color = 8;
  display.desc.color_space = 0;
  display.mode = DisplayMode{2560, 1440, 165};
  card.outputs.push_back(display);

  SimAdapter software;
  software.desc.description = description_buffer(u"Microsoft Basic Render Driver");
  software.desc.vendor_id = 0x1414;
  software.desc.device_id = 0x008C;
  software.desc.shared_system_memory = 17112760320;
  software.desc.adapter_luid = AdapterLuid{0x0000F2A1, 0};
  // Only this adapter carries the software flag.
  software.desc.flags = dxgi_adapter_flag_software;
  software.max_feature_level = 0xC100;

  graphics.adapters = {card, software};
  // Failures from an earlier profile are cleared, so the default machine enumerates without
  // errors.
  graphics.fail_create_factory.reset();
  graphics.fail_enum_adapters.reset();
}

// Writes two driver subkeys under one device-class key, 0000 for the card and 0001 without
// DriverDesc, and adds a Properties subkey that holds no values.
void load_default_display_class_key(SimRegistry& registry) {
  constexpr std::string_view card = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000";
  registry.set_sz(card, "MatchingDeviceId", "pci\\ven_10de&dev_2786&subsys_51011462");
  registry.set_sz(card, "DriverDesc", "NVIDIA GeForce RTX 4070");
  registry.set_sz(card, "DriverVersion", "32.0.15.6094");
  registry.set_sz(card, "DriverDate", "8-14-2024");
  constexpr std::string_view basic = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0001";
  registry.set_sz(basic, "MatchingDeviceId", "root\\basicrender");
  registry.set_sz(basic, "DriverVersion", "10.0.22621.3672");
  registry.set_sz(basic, "DriverDate", "6-21-2006");
  registry.add_key("SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\Properties");
}

}  // namespace morlinex::platform::sim
