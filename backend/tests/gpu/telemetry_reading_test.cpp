// One reading of the sampler: the counter arrays, the adapter filter and NVML.

#include <gtest/gtest.h>

#include "gpu/telemetry/telemetry.h"
#include "platform/sim/nvml.h"
#include "platform/sim/performance_counters.h"

namespace morlinex::testing {
namespace {

using platform::CounterFormat;
using platform::sim::SimCounter;
using platform::sim::SimCounterInstance;
using platform::sim::SimNvmlSetup;

// These are short names for the PDH statuses. The cases below count valid and fresh instances as
// having data and skip invalid ones.
constexpr std::uint32_t valid = platform::pdh_cstatus_valid_data;
constexpr std::uint32_t fresh = platform::pdh_cstatus_new_data;
constexpr std::uint32_t invalid = platform::pdh_cstatus_invalid_data;

/// One counter of a simulated query, read with the sampler's functions.
class CounterArray : public ::testing::Test {
 protected:
  // Calling this again replaces the counter under the same path and opens a fresh query. The
  // previous query is released, so each case in a loop reads only its own instances.
  void use(SimCounter counter) {
    counters.set_counter("\\Test(*)\\Value", std::move(counter));
    auto opened = counters.open_query();
    ASSERT_TRUE(opened.has_value());
    query = std::move(*opened);
    auto added = query->add_english_counter("\\Test(*)\\Value");
    ASSERT_TRUE(added.has_value());
    id = *added;
  }
  // This uses the same summing function the sampler uses for engine utilisation, on this query and
  // counter.
  std::optional<float> utilisation() { return gpu::sum_pdh_utilisation(*query, id); }
  // The optional filter narrows the sum to instances whose name contains it. Passing no filter
  // sums every instance.
  std::optional<double> memory(std::optional<std::string> filter = std::nullopt) {
    return gpu::sum_pdh_memory_counter(*query, id, filter);
  }

  // The simulated counters stand in for the machine's counters. The query is opened from them and
  // kept alive between use and the reads.
  platform::sim::SimPerformanceCounters counters;
  std::unique_ptr<platform::CounterQuery> query;
  platform::CounterQuery::CounterId id = 0;
};

// Only the instance list is filled in. The status and size fields keep their defaults, which the
// success cases rely on to read normally.
SimCounter instances(std::vector<SimCounterInstance> items) {
  SimCounter counter;
  counter.instances = std::move(items);
  return counter;
}

// Worked example: 30.25 + 12.5 = 42.75, with the invalid 50 left out. 80 + 45 = 125 is clamped to
// 100 and −3 is raised to 0. When no instance has data the result is absent, not zero; the other
// status in the "nothing with data" case is simply one that is neither valid nor fresh.
TEST_F(CounterArray, UtilisationSumsInstancesWithDataAndClamps) {
  struct Case {
    const char* name;
    std::vector<SimCounterInstance> items;
    std::optional<float> percent;
  };
  const Case cases[] = {
      {"sum of valid and new data", {{u"a", valid, 30.25}, {u"b", fresh, 12.5}, {u"c", invalid, 50}}, 42.75f},
      {"clamped above", {{u"a", valid, 80}, {u"b", valid, 45}}, 100.0f},
      {"clamped below", {{u"a", valid, -3}}, 0.0f},
      {"nothing with data", {{u"a", invalid, 10}, {u"b", 0x800007D5, 10}}, std::nullopt},
      {"no instances", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    use(instances(c.items));
    EXPECT_EQ(utilisation(), c.percent) << c.name;
  }
}

// A read succeeds only when the sizing call answers pdh_more_data with a non-zero size, and the
// second call then succeeds and fits in that room. Every departure from this, including an array
// that no longer fits, leaves both the utilisation and the memory sum absent.
TEST_F(CounterArray, UnusableArrayReadsAreAbsent) {
  struct Case {
    const char* name;
    std::optional<platform::PdhStatus> size_status;
    std::optional<std::uint32_t> size_bytes;
    platform::PdhStatus read_status;
  };
  const Case cases[] = {
      {"sizing call says success", platform::pdh_success, 100, platform::pdh_success},
      {"sizing call fails", platform::pdh_invalid_argument, 100, platform::pdh_success},
      {"needs no room", platform::pdh_more_data, 0, platform::pdh_success},
      {"second call fails", std::nullopt, std::nullopt, platform::pdh_no_data},
      {"room too small", platform::pdh_more_data, 8, platform::pdh_success},  // the array grew in between
  };
  for (const Case& c : cases) {
    SimCounter counter = instances({{u"luid_0x00000000_0x0000D1E5_phys_0", valid, 5}});
    counter.size_status = c.size_status;
    counter.size_bytes = c.size_bytes;
    counter.read_status = c.read_status;
    use(counter);
    EXPECT_EQ(utilisation(), std::nullopt) << c.name;
    EXPECT_EQ(memory(), std::nullopt) << c.name;
  }
}

// With no filter, or an empty one, the sum is 1000 + 24 + 500 = 1524: the invalid 7000 has no
// data, and 0 and −40 are not positive. The D1E5 filter gives 1000 + 24 = 1024, in any letter
// case, including the 0X prefix. A filter that matches only zero or negative values gives 0, while
// one that matches no instance at all gives absent.
TEST_F(CounterArray, MemorySumsThePositiveValuesOfTheFilteredInstances) {
  use(instances({
      {u"luid_0x00000000_0x0000D1E5_phys_0", valid, 1000},
      {u"luid_0x00000000_0x0000D1E5_phys_1", fresh, 24},
      {u"luid_0x00000000_0x0000F2A1_phys_0", valid, 500},
      {u"luid_0x00000000_0x0000F2A1_phys_1", invalid, 7000},
      {u"luid_0x00000000_0x0000BEEF_phys_0", valid, 0},
      {u"luid_0x00000000_0x0000CAFE_phys_0", valid, -40},
  }));
  struct Case {
    std::optional<std::string> filter;
    std::optional<double> bytes;
  };
  const Case cases[] = {
      {std::nullopt, 1524},
      {"", 1524},
      {"0x00000000_0x0000D1E5", 1024},
      {"0x00000000_0x0000d1e5", 1024},
      {"0X00000000_0X0000D1E5", 1024},
      {"0x00000000_0x0000F2A1", 500},  // the instance without data does not count
      {"0x00000000_0x0000BEEF", 0},    // matched, but nothing above zero
      {"0x00000000_0x0000CAFE", 0},
      {"0x00000000_0x00000001", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(memory(c.filter), c.bytes) << c.filter.value_or("(none)");
}

// The lone surrogate 0xD800 makes the first name invalid UTF-16. It is then read as empty, so the
// filter misses it (leaving 1) while the unfiltered sum still counts it (64 + 1 = 65).
TEST_F(CounterArray, AnInstanceNameThatIsNotUtf16CountsAsEmpty) {
  std::u16string broken = u"luid_0x00000000_0x0000D1E5_phys_0";
  broken[3] = static_cast<char16_t>(0xD800);
  use(instances({{broken, valid, 64}, {u"luid_0x00000000_0x0000D1E5_phys_1", valid, 1}}));
  EXPECT_EQ(memory("0x0000D1E5"), 1.0);
  EXPECT_EQ(memory(), 65.0);
}

// 2^53 + 2^33 is exactly representable as a double, so this checks that values beyond 32 bits are
// kept whole.
TEST_F(CounterArray, LargeValuesAreSummedAsDoubles) {
  use(instances({{u"a", valid, 9007199254740992.0}, {u"b", valid, 8589934592.0}}));
  EXPECT_EQ(memory(), 9007199254740992.0 + 8589934592.0);
}

// open_pdh_counters succeeds only when the query opens and all three paths can be added. Whenever
// it fails, any query it opened must already be closed, which is why the opened and closed tallies
// must match.
TEST(PdhCounters, ArePresentOnlyWithAllThreeCounters) {
  struct Case {
    const char* name;
    platform::PdhStatus open_status;
    std::vector<const char*> paths;
    bool present;
  };
  const std::vector<const char*> all = {gpu::gpu_utilisation_counter_path, gpu::dedicated_usage_counter_path,
                                        gpu::shared_usage_counter_path};
  const Case cases[] = {
      {"all three", platform::pdh_success, all, true},
      {"query cannot be opened", platform::pdh_cstatus_no_object, all, false},
      {"no utilisation", platform::pdh_success, {all[1], all[2]}, false},
      {"no shared usage", platform::pdh_success, {all[0], all[1]}, false},
  };
  for (const Case& c : cases) {
    platform::sim::SimPerformanceCounters counters;
    counters.set_open_status(c.open_status);
    for (const char* path : c.paths) counters.set_counter(path, SimCounter{});
    const auto pdh = gpu::open_pdh_counters(counters);
    EXPECT_EQ(pdh.has_value(), c.present) << c.name;
    if (!pdh) {
      EXPECT_EQ(counters.tally().queries_opened, counters.tally().queries_closed) << "left open: " << c.name;
    }
  }
}

// --- NVML ----------------------------------------------------------------------------

gpu::TelemetryReading read_with(const SimNvmlSetup& setup) {
  // Opening the query fails with no_object, so only NVML feeds the reading. The reader is opened
  // without an adapter filter, read once and closed, all before returning.
  platform::sim::SimPerformanceCounters counters;
  counters.set_open_status(platform::pdh_cstatus_no_object);
  platform::sim::SimNvml nvml;
  nvml.set_setup(setup);
  const gpu::TelemetrySources sources{counters, nvml};
  gpu::TelemetryReader reader = gpu::open_telemetry_reader(sources, std::nullopt);
  gpu::TelemetryReading reading = gpu::read_telemetry(reader);
  gpu::close_telemetry_reader(reader);
  return reading;
}

SimNvmlSetup full_nvml() {
  SimNvmlSetup setup;
  setup.temperatures = {71};
  setup.core_clock_mhz = 2520;
  setup.memory_clock_mhz = 10501;
  setup.power_milliwatts = 85123;
  setup.fan_percent = 42;
  return setup;
}

TEST(NvmlReading, ReadsDeviceZeroIntoTheSampleUnits) {
  const gpu::TelemetryReading r = read_with(full_nvml());
  EXPECT_EQ(r.temperature_c, 71.0f);
  EXPECT_EQ(r.temperature_source, gpu::TempSource::Nvml);
  EXPECT_EQ(r.core_clock_mhz, 2520u);
  EXPECT_EQ(r.memory_clock_mhz, 10501u);
  EXPECT_EQ(r.power_watts, 85123.0f / 1000.0f);
  EXPECT_EQ(r.fan_percent, 42u);
  EXPECT_EQ(r.gpu_util_percent, std::nullopt);  // no counters on this machine
}

// A failure of a single query empties only that value. Failures of the device handle, the
// initialisation or the library empty all five. temperature_source reads nvml only when a
// temperature was actually read.
TEST(NvmlReading, EachFailureEmptiesOnlyItsOwnValue) {
  struct Case {
    const char* name;
    void (*change)(SimNvmlSetup&);
    bool temperature, core, memory, power, fan;
  };
  const Case cases[] = {
      {"temperature", [](SimNvmlSetup& s) { s.temperatures = {std::nullopt}; }, false, true, true, true, true},
      {"core clock", [](SimNvmlSetup& s) { s.core_clock_mhz.reset(); }, true, false, true, true, true},
      {"memory clock", [](SimNvmlSetup& s) { s.memory_clock_mhz.reset(); }, true, true, false, true, true},
      {"power", [](SimNvmlSetup& s) { s.power_milliwatts.reset(); }, true, true, true, false, true},
      {"fan", [](SimNvmlSetup& s) { s.fan_percent.reset(); }, true, true, true, true, false},
      {"device handle", [](SimNvmlSetup& s) { s.handle_succeeds = false; }, false, false, false, false, false},
      {"initialisation", [](SimNvmlSetup& s) { s.init_succeeds = false; }, false, false, false, false, false},
      {"no library", [](SimNvmlSetup& s) { s.library_present = false; }, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SimNvmlSetup setup = full_nvml();
    c.change(setup);
    const gpu::TelemetryReading r = read_with(setup);
    EXPECT_EQ(r.temperature_c.has_value(), c.temperature) << c.name;
    EXPECT_EQ(r.temperature_source, c.temperature ? gpu::TempSource::Nvml : gpu::TempSource::Unavailable) << c.name;
    EXPECT_EQ(r.core_clock_mhz.has_value(), c.core) << c.name;
    EXPECT_EQ(r.memory_clock_mhz.has_value(), c.memory) << c.name;
    EXPECT_EQ(r.power_watts.has_value(), c.power) << c.name;
    EXPECT_EQ(r.fan_percent.has_value(), c.fan) << c.name;
  }
}

// The reader is aimed at adapter D1E5 over the default counters, which gives 2147483648 bytes (2
// GiB) of dedicated memory. One read makes exactly one collection. Closing the reader must close
// the query once and end the NVML session once.
TEST(TelemetryReader, ClosesTheQueryAndShutsNvmlDown) {
  platform::sim::SimPerformanceCounters counters;
  platform::sim::load_default_performance_counters(counters);
  platform::sim::SimNvml nvml;
  nvml.set_setup(full_nvml());
  const gpu::TelemetrySources sources{counters, nvml};
  gpu::TelemetryReader reader = gpu::open_telemetry_reader(sources, "0x00000000_0x0000D1E5");
  ASSERT_TRUE(reader.pdh.has_value());
  ASSERT_NE(reader.nvml, nullptr);
  const gpu::TelemetryReading r = gpu::read_telemetry(reader);
  EXPECT_EQ(r.dedicated_vram_used_bytes, 2147483648.0);  // the card's instance only
  EXPECT_EQ(counters.tally().collections, 1);
  gpu::close_telemetry_reader(reader);
  EXPECT_EQ(counters.tally().queries_closed, 1);
  EXPECT_EQ(nvml.tally().sessions_shut_down, 1);
}

// --- the sample ------------------------------------------------------------------------

TEST(SafetyStop, FiresOnceTheTemperatureReachesTheLimit) {
  // The stop fires when the temperature is at or above the limit. The comparison uses the raw
  // value, since 84.9 stays silent even though it rounds to 85, while the message shows the
  // rounded temperature (85.6 appears as 86). A missing limit or a missing temperature never
  // fires, and 0 and 255 are the two ends of the uint8 range.
  struct Case {
    std::optional<std::uint8_t> limit;
    std::optional<float> temperature;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {85, 85.0f, "Temperature 85 \u00B0C reached the 85 \u00B0C safety limit"},
      {85, 84.0f, std::nullopt},
      {85, 84.9f, std::nullopt},
      {85, 97.0f, "Temperature 97 \u00B0C reached the 85 \u00B0C safety limit"},
      {85, 85.6f, "Temperature 86 \u00B0C reached the 85 \u00B0C safety limit"},
      {0, 0.0f, "Temperature 0 \u00B0C reached the 0 \u00B0C safety limit"},
      {255, 255.0f, "Temperature 255 \u00B0C reached the 255 \u00B0C safety limit"},
      {std::nullopt, 120.0f, std::nullopt},
      {85, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gpu::safety_stop_message(c.limit, c.temperature), c.message)
        << (c.limit ? std::to_string(*c.limit) : "none") << " / " << c.temperature.value_or(-1);
  }
}

// Whole floating-point values keep their ".0" (85.0, 2147483648.0) while integer fields do not
// (2520). The float 85.123f prints in its shortest form rather than as a widened double. A fan
// value of 0 is written as 0, not null.
TEST(TelemetrySampleJson, IsCompactWithShortestNumbers) {
  gpu::TelemetrySample s;
  s.timestamp_ms = 250.5;
  s.gpu_util_percent = 42.75f;
  s.dedicated_vram_used_bytes = 2147483648.0;
  s.temperature_c = 85.0f;
  s.core_clock_mhz = 2520;
  s.power_watts = 85.123f;
  s.fan_percent = 0;
  s.temperature_source = gpu::TempSource::Nvml;
  s.safety_stop = "Temperature 85 \u00B0C reached the 85 \u00B0C safety limit";
  EXPECT_EQ(json::to_json_text(s).json,
            R"({"timestampMs":250.5,"gpuUtilPercent":42.75,"dedicatedVramUsedBytes":2147483648.0,)"
            R"("sharedVramUsedBytes":null,"temperatureC":85.0,"coreClockMhz":2520,"memoryClockMhz":null,)"
            R"("powerWatts":85.123,"fanPercent":0,"temperatureSource":"nvml",)"
            "\"safetyStop\":\"Temperature 85 \u00B0C reached the 85 \u00B0C safety limit\",\"synthetic\":false}");

  // A default sample gives a timestamp of 0.0, an unavailable source and synthetic false. A NaN
  // utilisation is written as null.
  gpu::TelemetrySample empty;
  empty.gpu_util_percent = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(json::to_json_text(empty).json,
            R"({"timestampMs":0.0,"gpuUtilPercent":null,"dedicatedVramUsedBytes":null,"sharedVramUsedBytes":null,)"
            R"("temperatureC":null,"coreClockMhz":null,"memoryClockMhz":null,"powerWatts":null,"fanPercent":null,)"
            R"("temperatureSource":"unavailable","safetyStop":null,"synthetic":false})");
}

}  // namespace
}  // namespace morlinex::testing
