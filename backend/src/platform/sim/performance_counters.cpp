/*
 * Simulates the PDH performance-counter API over one shared State of counters keyed by their
 * ASCII-lowercased path. open_query hands out queries that share that state. A query's counter ids
 * are positions in its own list of added paths, and every size or array call looks the path up
 * again, so counters set, changed or removed after being added are seen at the next call. Reading
 * takes two steps, as in PDH: formatted_array_size reports the bytes needed, then formatted_array
 * requires a buffer of at least that size. The profile and the default machine fill the state
 * through the same setters a test uses.
 */
#include "platform/sim/performance_counters.h"

#include <thread>

#include "platform/sim/profile_reading.h"

namespace morlinex::platform::sim {

namespace {

// Only ASCII A to Z are lowered, so lookups ignore ASCII case alone and every other character must
// match exactly.
std::string fold(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// PDH_FMT_COUNTERVALUE_ITEM_W on x64: a name pointer and a 16-byte value.
constexpr std::uint32_t item_bytes = 24;

std::uint32_t needed_bytes(const SimCounter& counter) {
  std::uint32_t bytes = 0;
  for (const SimCounterInstance& instance : counter.instances) {
    // Each instance costs one item plus its name as UTF-16 with a terminator. A 3-unit name needs
    // 24 + 4 * 2 = 32 bytes, so two such instances need 64.
    bytes += item_bytes + static_cast<std::uint32_t>((instance.name.size() + 1) * 2);
  }
  return bytes;
}

CounterArraySize size_of(const SimCounter& counter) {
  // sizeBytes and sizeStatus override what the instances imply. By default a counter with
  // instances answers pdh_more_data, and an empty one answers pdh_success with 0 bytes.
  const std::uint32_t bytes = counter.size_bytes.value_or(needed_bytes(counter));
  const PdhStatus status = counter.size_status.value_or(counter.instances.empty() ? pdh_success : pdh_more_data);
  return CounterArraySize{status, bytes};
}

class SimQuery final : public CounterQuery {
 public:
  explicit SimQuery(std::shared_ptr<SimPerformanceCounters::State> state) : state_(std::move(state)) {}
  ~SimQuery() override {
    std::scoped_lock lock(state_->mutex);
    ++state_->tally.queries_closed;
  }

  std::expected<CounterId, PdhStatus> add_english_counter(std::string_view path) override {
    std::scoped_lock lock(state_->mutex);
    const auto counter = state_->counters.find(fold(path));
    if (counter == state_->counters.end()) return std::unexpected(pdh_cstatus_no_counter);
    if (counter->second.add_status != pdh_success) return std::unexpected(counter->second.add_status);
    // The stored key is the folded path, so later lookups match it. Adding the same path twice
    // gives two ids for one counter.
    paths_.push_back(counter->first);
    // Ids count from 0 within each query, in the order counters were added.
    return static_cast<CounterId>(paths_.size() - 1);
  }

  PdhStatus collect() override {
    // The delay is copied under the lock and the sleep happens after the lock is released, so
    // setters and tally reads on other threads are not held up by a slow collection.
    std::chrono::milliseconds delay{0};
    {
      std::scoped_lock lock(state_->mutex);
      ++state_->tally.collections;
      delay = state_->collect_delay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);  // a slow device, as configured
    return pdh_success;
  }

  CounterArraySize formatted_array_size(CounterId counter, CounterFormat) override {
    std::scoped_lock lock(state_->mutex);
    const SimCounter* c = find(counter);
    if (c == nullptr) return CounterArraySize{pdh_invalid_argument, 0};
    return size_of(*c);
  }

  std::expected<std::vector<CounterItem>, PdhStatus> formatted_array(CounterId counter, CounterFormat,
                                                                     std::uint32_t bytes) override {
    std::scoped_lock lock(state_->mutex);
    const SimCounter* c = find(counter);
    if (c == nullptr) return std::unexpected(pdh_invalid_argument);
    // A configured read failure takes precedence over a short buffer.
    if (c->read_status != pdh_success) return std::unexpected(c->read_status);
    // The buffer is checked against what the instances really need, not against a sizeBytes
    // override, so an override below that amount makes this read answer pdh_more_data.
    if (bytes < needed_bytes(*c)) return std::unexpected(pdh_more_data);
    std::vector<CounterItem> items;
    for (const SimCounterInstance& instance : c->instances) {
      // Each item carries the value both as a double and truncated to a 64-bit integer.
      items.push_back(CounterItem{instance.name, instance.status, instance.value,
                                  static_cast<std::int64_t>(instance.value)});
    }
    return items;
  }

 private:
  // A counter whose path was removed since it was added reads as gone.
  const SimCounter* find(CounterId id) const {
    // An id this query never issued falls outside paths_ and also reads as gone.
    if (id >= paths_.size()) return nullptr;
    const auto counter = state_->counters.find(paths_[id]);
    return counter == state_->counters.end() ? nullptr : &counter->second;
  }

  std::shared_ptr<SimPerformanceCounters::State> state_;
  std::vector<std::string> paths_;
};

}  // namespace

SimPerformanceCounters::SimPerformanceCounters() : state_(std::make_shared<State>()) {}

void SimPerformanceCounters::set_open_status(PdhStatus status) {
  std::scoped_lock lock(state_->mutex);
  state_->open_status = status;
}

void SimPerformanceCounters::set_counter(std::string_view path, SimCounter counter) {
  std::scoped_lock lock(state_->mutex);
  state_->counters[fold(path)] = std::move(counter);
}

void SimPerformanceCounters::remove_counter(std::string_view path) {
  std::scoped_lock lock(state_->mutex);
  state_->counters.erase(fold(path));
}

void SimPerformanceCounters::remove_all_counters() {
  std::scoped_lock lock(state_->mutex);
  state_->counters.clear();
}

void SimPerformanceCounters::set_collect_delay(std::chrono::milliseconds delay) {
  std::scoped_lock lock(state_->mutex);
  state_->collect_delay = delay;
}

SimPerformanceCounters::Tally SimPerformanceCounters::tally() const {
  std::scoped_lock lock(state_->mutex);
  return state_->tally;
}

std::expected<std::unique_ptr<CounterQuery>, PdhStatus> SimPerformanceCounters::open_query() const {
  std::scoped_lock lock(state_->mutex);
  if (state_->open_status != pdh_success) return std::unexpected(state_->open_status);
  ++state_->tally.queries_opened;
  return std::make_unique<SimQuery>(state_);
}

// --- the profile ------------------------------------------------------------------------

namespace {

using profile::member;

json::ReadResult<SimCounterInstance> read_instance(const json::Value& v) {
  // Unknown keys are rejected, so a misspelt key fails the load instead of being ignored.
  TRY(profile::only_known_keys(v, "a counter instance {\"name\", \"status\", \"value\"}", {"name", "status", "value"}));
  SimCounterInstance instance;
  TRY(member<profile::read_units>(v, "name", instance.name));
  TRY(member<profile::read_code>(v, "status", instance.status));
  TRY(member<json::read_f64>(v, "value", instance.value));
  return instance;
}

json::ReadResult<SimCounter> read_counter(const json::Value& v) {
  TRY(profile::only_known_keys(v, "a simulated counter",
                               {"addStatus", "sizeStatus", "sizeBytes", "readStatus", "instances"}));
  SimCounter counter;
  TRY(member<profile::read_code>(v, "addStatus", counter.add_status));
  TRY(member<json::read_nullable<profile::read_code>>(v, "sizeStatus", counter.size_status));
  TRY(member<json::read_nullable<json::read_u32>>(v, "sizeBytes", counter.size_bytes));
  TRY(member<profile::read_code>(v, "readStatus", counter.read_status));
  TRY(member<json::read_list<read_instance>>(v, "instances", counter.instances));
  return counter;
}

}  // namespace

json::ReadStatus SimPerformanceCounters::load_profile_section(const json::Value& section) {
  if (section.is_null()) {
    // A null section makes every open_query fail with pdh_cstatus_no_object and leaves the
    // counters as they were.
    set_open_status(pdh_cstatus_no_object);
    return {};
  }
  TRY(profile::only_known_keys(section, "the \"pdh\" section", {"openStatus", "counters"}));
  PdhStatus open_status = pdh_success;
  // An absent openStatus leaves pdh_success, the value the variable starts with.
  TRY(member<profile::read_code>(section, "openStatus", open_status));
  set_open_status(open_status);
  if (const json::Value* counters = section.find("counters")) {
    if (!counters->is_object()) return std::unexpected(json::invalid_type(*counters, "a map of counter paths"));
    // A counters map replaces every counter, defaults included; without one, the existing counters
    // stay. Entries are set one by one, so a failing entry leaves the ones before it set and the
    // open status already changed.
    remove_all_counters();
    for (const json::ObjectMember& m : counters->members()) set_counter(m.key, TRY(read_counter(m.value)));
  }
  return {};
}

// --- the default machine -----------------------------------------------------------------

void load_default_performance_counters(SimPerformanceCounters& counters) {
  constexpr std::u16string_view card = u"luid_0x00000000_0x0000D1E5_phys_0";
  constexpr std::u16string_view software = u"luid_0x00000000_0x0000F2A1_phys_0";
  const std::u16string card_engine = u"pid_4812_luid_0x00000000_0x0000D1E5_phys_0_eng_0_engtype_3D";
  const std::u16string shell_engine = u"pid_1377_luid_0x00000000_0x0000D1E5_phys_0_eng_0_engtype_3D";
  const std::u16string software_engine = u"pid_1377_luid_0x00000000_0x0000F2A1_phys_0_eng_0_engtype_3D";

  // Cleared first so the default machine holds only the three counters below, and reset so that
  // queries open.
  counters.remove_all_counters();
  counters.set_open_status(pdh_success);
  SimCounter utilisation;
  // Two of the engine instances share one adapter part under different pids, so that adapter's
  // engines sum to 31.5 + 2.25 = 33.75.
  utilisation.instances = {{card_engine, pdh_cstatus_valid_data, 31.5},
                           {shell_engine, pdh_cstatus_valid_data, 2.25},
                           {software_engine, pdh_cstatus_valid_data, 0}};
  counters.set_counter("\\GPU Engine(*engtype_3D)\\Utilization Percentage", utilisation);
  SimCounter dedicated;
  // Memory instances are named by adapter alone, matching the adapter parts of the engine instance
  // names above.
  dedicated.instances = {{std::u16string(card), pdh_cstatus_valid_data, 2147483648.0},
                         {std::u16string(software), pdh_cstatus_valid_data, 0}};
  counters.set_counter("\\GPU Adapter Memory(*)\\Dedicated Usage", dedicated);
  SimCounter shared;
  shared.instances = {{std::u16string(card), pdh_cstatus_valid_data, 268435456.0},
                      {std::u16string(software), pdh_cstatus_valid_data, 67108864.0}};
  counters.set_counter("\\GPU Adapter Memory(*)\\Shared Usage", shared);
}

}  // namespace morlinex::platform::sim
