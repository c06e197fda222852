/*
 * Simulates NVML over one shared State: the SimNvml object and every session it opens hold the
 * same shared_ptr, and each call takes its mutex. A test can therefore change the setup or read
 * the tally while sessions run, and the state outlives whichever holder goes first. open refuses
 * when the library is absent or init fails. A session answers only for device index 0, and each
 * reading returns the setup's value at the time of the call.
 */
#include "platform/sim/nvml.h"

#include <algorithm>

#include "platform/sim/profile_reading.h"

namespace morlinex::platform::sim {

namespace {

// This is the only handle a session hands out; every reading rejects any other handle.
constexpr std::uintptr_t device_zero = 0x4e56;

class SimSession final : public NvmlSession {
 public:
  explicit SimSession(std::shared_ptr<SimNvml::State> state) : state_(std::move(state)) {}
  ~SimSession() override {
    std::scoped_lock lock(state_->mutex);
    ++state_->tally.sessions_shut_down;
  }

  std::optional<NvmlDevice> device_handle_by_index(std::uint32_t index) override {
    std::scoped_lock lock(state_->mutex);
    // Only index 0 exists, and handle_succeeds false makes even that lookup fail.
    if (!state_->setup.handle_succeeds || index != 0) return std::nullopt;
    return NvmlDevice{device_zero};
  }

  std::optional<std::uint32_t> gpu_temperature(NvmlDevice device) override {
    std::scoped_lock lock(state_->mutex);
    // Counted before the checks, so failed readings also show in the tally.
    ++state_->tally.temperature_reads;
    const auto& script = state_->setup.temperatures;
    if (device.handle != device_zero || script.empty()) return std::nullopt;
    // Past the end the last entry repeats: with {40, null, 55} the reads give 40, none, 55, 55,
    // and so on.
    const std::size_t at = std::min(next_temperature_, script.size() - 1);
    ++next_temperature_;
    return script[at];
  }

  std::optional<std::uint32_t> clock_info(NvmlDevice device, NvmlClock clock) override {
    std::scoped_lock lock(state_->mutex);
    if (device.handle != device_zero) return std::nullopt;
    // Any clock other than Graphics reads the memory clock.
    return clock == NvmlClock::Graphics ? state_->setup.core_clock_mhz : state_->setup.memory_clock_mhz;
  }

  std::optional<std::uint32_t> power_usage(NvmlDevice device) override {
    std::scoped_lock lock(state_->mutex);
    if (device.handle != device_zero) return std::nullopt;
    return state_->setup.power_milliwatts;
  }

  std::optional<std::uint32_t> fan_speed(NvmlDevice device, std::uint32_t fan) override {
    std::scoped_lock lock(state_->mutex);
    // Only fan 0 exists.
    if (device.handle != device_zero || fan != 0) return std::nullopt;
    return state_->setup.fan_percent;
  }

 private:
  std::shared_ptr<SimNvml::State> state_;
  std::size_t next_temperature_ = 0;  // each run starts the script afresh
};

}  // namespace

SimNvml::SimNvml() : state_(std::make_shared<State>()) {}

void SimNvml::set_setup(SimNvmlSetup setup) {
  std::scoped_lock lock(state_->mutex);
  state_->setup = std::move(setup);
}

SimNvmlSetup SimNvml::setup() const {
  std::scoped_lock lock(state_->mutex);
  return state_->setup;
}

SimNvml::Tally SimNvml::tally() const {
  std::scoped_lock lock(state_->mutex);
  return state_->tally;
}

std::unique_ptr<NvmlSession> SimNvml::open() const {
  std::scoped_lock lock(state_->mutex);
  // A refused open is not counted in sessions_opened, so opened and shut-down counts stay paired.
  if (!state_->setup.library_present || !state_->setup.init_succeeds) return nullptr;
  ++state_->tally.sessions_opened;
  return std::make_unique<SimSession>(state_);
}

json::ReadStatus SimNvml::load_profile_section(const json::Value& section) {
  SimNvmlSetup setup;
  // A fresh setup is filled, so the section replaces the whole current setup rather than only the
  // keys it names.
  if (section.is_null()) {
    setup.library_present = false;
    set_setup(setup);
    return {};
  }
  using profile::member;
  TRY(profile::only_known_keys(section, "the \"nvml\" section",
                               {"initFails", "handleFails", "temperatures", "coreClockMhz", "memoryClockMhz",
                                "powerMilliwatts", "fanPercent"}));
  bool init_fails = false;
  bool handle_fails = false;
  TRY(member<json::read_bool>(section, "initFails", init_fails));
  TRY(member<json::read_bool>(section, "handleFails", handle_fails));
  // The profile names failures while the setup stores successes, so both flags are inverted;
  // absent keys stay false, which means success.
  setup.init_succeeds = !init_fails;
  setup.handle_succeeds = !handle_fails;
  TRY(member<json::read_list<json::read_nullable<json::read_u32>>>(section, "temperatures", setup.temperatures));
  TRY(member<json::read_nullable<json::read_u32>>(section, "coreClockMhz", setup.core_clock_mhz));
  TRY(member<json::read_nullable<json::read_u32>>(section, "memoryClockMhz", setup.memory_clock_mhz));
  TRY(member<json::read_nullable<json::read_u32>>(section, "powerMilliwatts", setup.power_milliwatts));
  TRY(member<json::read_nullable<json::read_u32>>(section, "fanPercent", setup.fan_percent));
  set_setup(std::move(setup));
  return {};
}

SimNvmlSetup default_nvml_setup() {
  SimNvmlSetup setup;
  setup.temperatures = {46};
  setup.core_clock_mhz = 2475;
  setup.memory_clock_mhz = 10501;
  setup.power_milliwatts = 85123;
  setup.fan_percent = 30;
  return setup;
}

}  // namespace morlinex::platform::sim
