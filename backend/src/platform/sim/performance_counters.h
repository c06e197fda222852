#pragma once
// The performance counters of a simulated machine: counter paths with their instances
// (names, item statuses, values), and scripted statuses for every call the sampler makes.
// Safe to change from a test while a sampler thread reads them.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "platform/performance_counters.h"

namespace morlinex::platform::sim {

struct SimCounterInstance {
  std::u16string name;
  std::uint32_t status = pdh_cstatus_valid_data;
  double value = 0;  // read as PDH_FMT_LARGE, its integer part
};

struct SimCounter {
  PdhStatus add_status = pdh_success;
  /// The sizing call's status and size; by default PDH_MORE_DATA with the room the
  /// instances need, or success and 0 when there are none.
  std::optional<PdhStatus> size_status;
  std::optional<std::uint32_t> size_bytes;
  PdhStatus read_status = pdh_success;
  std::vector<SimCounterInstance> instances;
};

class SimPerformanceCounters final : public PerformanceCounters {
 public:
  SimPerformanceCounters();

  void set_open_status(PdhStatus status);
  /// The counter at this English path (paths compare without case); a path without a
  /// counter cannot be added.
  void set_counter(std::string_view path, SimCounter counter);
  void remove_counter(std::string_view path);
  void remove_all_counters();
  /// How long each collection takes, to make readings slow.
  void set_collect_delay(std::chrono::milliseconds delay);

  struct Tally {
    int queries_opened = 0;
    int queries_closed = 0;
    int collections = 0;
  };
  Tally tally() const;

  std::expected<std::unique_ptr<CounterQuery>, PdhStatus> open_query() const override;

  /// "pdh": null (no query can be opened) or {"openStatus": code,
  ///  "counters": {"<path>": {"addStatus", "sizeStatus", "sizeBytes", "readStatus",
  ///                          "instances": [{"name", "status", "value"}]}}}
  json::ReadStatus load_profile_section(const json::Value& section);

  struct State {
    mutable std::mutex mutex;
    PdhStatus open_status = pdh_success;
    std::map<std::string, SimCounter> counters;  // by folded path
    std::chrono::milliseconds collect_delay{0};
    Tally tally;
  };

 private:
  std::shared_ptr<State> state_;
};

/// The GPU counters of the default machine's two adapters.
void load_default_performance_counters(SimPerformanceCounters& counters);

}  // namespace morlinex::platform::sim
