#pragma once
// NVML on a simulated machine: present or absent, with scripted temperatures and fixed
// readings, each of which can fail. Safe to change from a test while a sampler runs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "json/read.h"
#include "platform/nvml.h"

namespace morlinex::platform::sim {

struct SimNvmlSetup {
  bool library_present = true;  // false: "nvml.dll" does not load
  bool init_succeeds = true;
  bool handle_succeeds = true;
  /// One per temperature reading of a run, the last one repeated; null entries (and an
  /// empty script) are failed readings.
  std::vector<std::optional<std::uint32_t>> temperatures;
  std::optional<std::uint32_t> core_clock_mhz;
  std::optional<std::uint32_t> memory_clock_mhz;
  std::optional<std::uint32_t> power_milliwatts;
  std::optional<std::uint32_t> fan_percent;
};

class SimNvml final : public Nvml {
 public:
  SimNvml();

  void set_setup(SimNvmlSetup setup);
  SimNvmlSetup setup() const;

  struct Tally {
    int sessions_opened = 0;
    int sessions_shut_down = 0;
    int temperature_reads = 0;
  };
  Tally tally() const;

  std::unique_ptr<NvmlSession> open() const override;

  /// "nvml": null (no library) or {"initFails", "handleFails", "temperatures": [..],
  ///  "coreClockMhz", "memoryClockMhz", "powerMilliwatts", "fanPercent"}; a reading that
  ///  the section leaves out fails.
  json::ReadStatus load_profile_section(const json::Value& section);

  struct State {
    mutable std::mutex mutex;
    SimNvmlSetup setup;
    Tally tally;
  };

 private:
  std::shared_ptr<State> state_;
};

/// The default machine's RTX 4070 at rest.
SimNvmlSetup default_nvml_setup();

}  // namespace morlinex::platform::sim
