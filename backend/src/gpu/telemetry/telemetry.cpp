/*
 * Runs the GPU telemetry sampler. A thread opens a reader over the performance counters and an
 * NVML session, then primes the rate counters with one discarded reading. After each 250 ms sleep
 * it reads utilisation and video memory from counter arrays and temperature, clocks, power and fan
 * from NVML, stamps the reading with the elapsed time and sends it on the channel. It ends on the
 * shared stop flag, on a failed send, or after a sample whose temperature reached the limit, and
 * then closes the reader. start and stop swap the TelemetrySampler handle kept in AppState,
 * releasing the old one outside the state's lock.
 */
#include "gpu/telemetry/telemetry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/threads.h"
#include "state/app_state.h"
#include "text/utf.h"

namespace morlinex::gpu {

void write_json(json::Writer& w, TempSource source) {
  // Only two spellings exist: any value other than Nvml is written as "unavailable".
  w.string(source == TempSource::Nvml ? "nvml" : "unavailable");
}

void write_json(json::Writer& w, const TelemetrySample& s) {
  w.begin_object();
  w.key("timestampMs");
  w.f64(s.timestamp_ms);
  w.key("gpuUtilPercent");
  json::write_json(w, s.gpu_util_percent);
  w.key("dedicatedVramUsedBytes");
  json::write_json(w, s.dedicated_vram_used_bytes);
  w.key("sharedVramUsedBytes");
  json::write_json(w, s.shared_vram_used_bytes);
  w.key("temperatureC");
  json::write_json(w, s.temperature_c);
  w.key("coreClockMhz");
  json::write_json(w, s.core_clock_mhz);
  w.key("memoryClockMhz");
  json::write_json(w, s.memory_clock_mhz);
  w.key("powerWatts");
  json::write_json(w, s.power_watts);
  w.key("fanPercent");
  json::write_json(w, s.fan_percent);
  w.key("temperatureSource");
  write_json(w, s.temperature_source);
  w.key("safetyStop");
  json::write_json(w, s.safety_stop);
  w.key("synthetic");
  w.boolean(s.synthetic);
  w.end_object();
}

json::ReadResult<SamplerOptions> read_sampler_options(const json::Value& v) {
  // Both fields use Missing::Absent, so an omitted key leaves the optional empty. The limit goes
  // through read_u8, so it must fit in 8 bits.
  static constexpr std::array<json::FieldSpec<SamplerOptions>, 2> fields = {{
      {"tempLimitC", json::Missing::Absent,
       &json::assign_field<SamplerOptions, &SamplerOptions::temp_limit_c, json::read_nullable<json::read_u8>>},
      {"adapterLuid", json::Missing::Absent,
       &json::assign_field<SamplerOptions, &SamplerOptions::adapter_luid, json::read_nullable<json::read_string>>},
  }};
  return json::read_record(v, "SamplerOptions", fields);
}

// --- reading --------------------------------------------------------------------------

std::optional<PdhCounters> open_pdh_counters(const platform::PerformanceCounters& counters) {
  // Each failure returns none. Because pdh owns the query, an early return drops the query
  // together with any counters already added, so a reader holds either all three counters or no
  // query at all.
  auto query = counters.open_query();
  if (!query) return std::nullopt;
  PdhCounters pdh;
  pdh.query = std::move(*query);
  const auto utilisation = pdh.query->add_english_counter(gpu_utilisation_counter_path);
  if (!utilisation) return std::nullopt;  // dropping the query closes it
  const auto dedicated = pdh.query->add_english_counter(dedicated_usage_counter_path);
  if (!dedicated) return std::nullopt;
  const auto shared = pdh.query->add_english_counter(shared_usage_counter_path);
  if (!shared) return std::nullopt;
  // The ids are stored only after all three counters were added.
  pdh.utilisation = *utilisation;
  pdh.dedicated_usage = *dedicated;
  pdh.shared_usage = *shared;
  return pdh;
}

TelemetryReader open_telemetry_reader(const TelemetrySources& sources, std::optional<std::string> adapter_filter) {
  TelemetryReader reader;
  reader.adapter_filter = std::move(adapter_filter);
  // The two sources are opened independently. Missing counters leave pdh empty while NVML may
  // still be read, and the other way round.
  reader.pdh = open_pdh_counters(sources.counters);
  reader.nvml = sources.nvml.open();
  return reader;
}

void close_telemetry_reader(TelemetryReader& reader) {
  // The query is released before the NVML session, the order the header promises.
  reader.pdh.reset();
  reader.nvml.reset();
}

namespace {

/// The array's items whose status says they carry data, or none when the array cannot be
/// read or keeps nothing.
std::optional<std::vector<platform::CounterItem>> items_with_data(platform::CounterQuery& query,
                                                                  platform::CounterQuery::CounterId counter,
                                                                  platform::CounterFormat format) {
  // The first call only asks for the buffer size. Only pdh_more_data with a non-zero size means
  // there is an array to fetch; any other status yields none.
  const platform::CounterArraySize size = query.formatted_array_size(counter, format);
  if (size.status != platform::pdh_more_data || size.bytes == 0) return std::nullopt;
  auto items = query.formatted_array(counter, format, size.bytes);
  if (!items) return std::nullopt;
  // Drops instances whose status is neither valid nor new data, so failed or stale instances never
  // add to a sum.
  std::erase_if(*items, [](const platform::CounterItem& item) {
    return item.status != platform::pdh_cstatus_valid_data && item.status != platform::pdh_cstatus_new_data;
  });
  if (items->empty()) return std::nullopt;
  return std::move(*items);
}

bool is_valid_utf16(std::u16string_view units) {
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char16_t unit = units[k];
    // A high surrogate must be directly followed by a low one, and the pair is stepped over
    // together. A low surrogate on its own makes the name invalid.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (k + 1 >= units.size() || units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF) return false;
      ++k;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string ascii_lowercase(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change, so multi-byte UTF-8 sequences pass through untouched and matching
    // is case-insensitive for ASCII only.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

/// An instance name that is not valid UTF-16 counts as empty text.
std::string instance_name(const platform::CounterItem& item) {
  // An invalid name becomes empty text, which never contains a non-empty filter, so such instances
  // are skipped whenever a filter is set.
  if (!is_valid_utf16(item.name)) return "";
  return text::utf16_to_utf8_lossy(item.name);
}

void read_nvml(platform::NvmlSession& nvml, TelemetryReading& reading) {
  // Only the device at NVML index 0 is read, whatever adapter the filter names.
  const auto device = nvml.device_handle_by_index(0);
  if (!device) return;  // every NVML value stays absent
  if (const auto temperature = nvml.gpu_temperature(*device)) {
    reading.temperature_c = static_cast<float>(*temperature);
    // The source becomes Nvml only when a temperature was actually read. Otherwise it keeps the
    // Unavailable default.
    reading.temperature_source = TempSource::Nvml;
  }
  reading.core_clock_mhz = nvml.clock_info(*device, platform::NvmlClock::Graphics);
  reading.memory_clock_mhz = nvml.clock_info(*device, platform::NvmlClock::Memory);
  if (const auto milliwatts = nvml.power_usage(*device)) {
    // Power arrives in milliwatts: 150000 gives 150.0 W.
    reading.power_watts = static_cast<float>(*milliwatts) / 1000.0f;
  }
  reading.fan_percent = nvml.fan_speed(*device, 0);
}

}  // namespace

std::optional<float> sum_pdh_utilisation(platform::CounterQuery& query, platform::CounterQuery::CounterId counter) {
  const auto items = items_with_data(query, counter, platform::CounterFormat::Double);
  if (!items) return std::nullopt;
  double sum = 0;
  for (const platform::CounterItem& item : *items) sum += item.double_value;
  // All instances are added before clamping. Example: two 3D engines at 60 and 55 give 115,
  // reported as 100.
  return static_cast<float>(std::clamp(sum, 0.0, 100.0));
}

std::optional<double> sum_pdh_memory_counter(platform::CounterQuery& query, platform::CounterQuery::CounterId counter,
                                             const std::optional<std::string>& filter) {
  const auto items = items_with_data(query, counter, platform::CounterFormat::Large);
  if (!items) return std::nullopt;
  // An absent filter becomes an empty needle, which includes every instance. Otherwise an instance
  // counts when its lower-cased name contains the lower-cased filter text.
  const std::string needle = ascii_lowercase(filter.value_or(""));
  bool included_any = false;
  double sum = 0;
  for (const platform::CounterItem& item : *items) {
    if (!needle.empty() && ascii_lowercase(instance_name(item)).find(needle) == std::string::npos) continue;
    included_any = true;
    // A matching instance counts as included even when its value is zero or negative; only the
    // value is left out of the sum. A match whose values are all zero therefore gives 0 rather
    // than none.
    if (item.large_value > 0) sum += static_cast<double>(item.large_value);
  }
  // Gives none when the filter matched no instance, which keeps "no such adapter" apart from zero
  // usage.
  if (!included_any) return std::nullopt;
  return sum;
}

TelemetryReading read_telemetry(TelemetryReader& reader) {
  TelemetryReading reading;
  if (reader.pdh) {
    platform::CounterQuery& query = *reader.pdh->query;
    query.collect();  // a failed collection shows in the arrays read next
    reading.gpu_util_percent = sum_pdh_utilisation(query, reader.pdh->utilisation);
    reading.dedicated_vram_used_bytes = sum_pdh_memory_counter(query, reader.pdh->dedicated_usage, reader.adapter_filter);
    reading.shared_vram_used_bytes = sum_pdh_memory_counter(query, reader.pdh->shared_usage, reader.adapter_filter);
  }
  // NVML is read whether or not the counters are present.
  if (reader.nvml) read_nvml(*reader.nvml, reading);
  return reading;
}

// --- the sampler thread --------------------------------------------------------------

std::optional<std::string> safety_stop_message(std::optional<std::uint8_t> limit, std::optional<float> temperature) {
  if (!limit || !temperature) return std::nullopt;
  // The test is written as !(t >= limit), so a NaN temperature never fires the stop. Equal counts
  // as reached: 85.0 with a limit of 85 fires.
  if (!(*temperature >= static_cast<float>(*limit))) return std::nullopt;
  std::array<char, 64> digits{};
  // Fixed format with zero decimals rounds the reading, so 85.6 is shown as 86. Sixty-four
  // characters hold any float written this way.
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), *temperature,
                                     std::chars_format::fixed, 0);
  const std::string shown(digits.data(), written.ptr);
  // The limit is a uint8_t promoted to int by to_string, so it prints as a number, as in
  // "Temperature 86 °C reached the 85 °C safety limit".
  return "Temperature " + shown + " \u00B0C reached the " + std::to_string(*limit) + " \u00B0C safety limit";
}

bool send_telemetry_sample(const shell::Channel<TelemetrySample>& channel, const TelemetrySample& sample) {
  return channel.send(sample);
}

namespace {

// 250 ms between readings, so at most four samples a second.
constexpr std::chrono::nanoseconds sample_interval{250'000'000};

/// Milliseconds since the start, from whole seconds and nanoseconds; 0 before the start.
double milliseconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed < std::chrono::steady_clock::duration::zero()) return 0;
  // Splits the elapsed time into whole seconds and a nanosecond remainder. Example: 1.25 s gives 1
  // + 250000000 / 1e9 = 1.25, that is 1250 ms.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanoseconds.count()) / 1e9) * 1000.0;
}

TelemetrySample sample_of(const TelemetryReading& r, double timestamp_ms) {
  TelemetrySample s;
  s.timestamp_ms = timestamp_ms;
  s.gpu_util_percent = r.gpu_util_percent;
  s.dedicated_vram_used_bytes = r.dedicated_vram_used_bytes;
  s.shared_vram_used_bytes = r.shared_vram_used_bytes;
  s.temperature_c = r.temperature_c;
  s.core_clock_mhz = r.core_clock_mhz;
  s.memory_clock_mhz = r.memory_clock_mhz;
  s.power_watts = r.power_watts;
  s.fan_percent = r.fan_percent;
  s.temperature_source = r.temperature_source;
  // Readings from real hardware are never marked synthetic. safety_stop is left for the loop to
  // set.
  s.synthetic = false;
  return s;
}

void sample_until_stopped(const SamplerOptions& options, const shell::Channel<TelemetrySample>& channel,
                          const std::atomic<bool>& stop, TelemetryReader& reader,
                          std::chrono::steady_clock::time_point start) {
  while (true) {
    // The flag is checked both before and after the sleep, so a stop that arrives during the sleep
    // skips the reading.
    if (stop.load()) return;
    // The sleep does not make up for the reading: samples follow every 250 ms plus one reading.
    std::this_thread::sleep_for(sample_interval);
    if (stop.load()) return;
    const TelemetryReading reading = read_telemetry(reader);
    TelemetrySample sample = sample_of(reading, milliseconds_since(start));
    sample.safety_stop = safety_stop_message(options.temp_limit_c, reading.temperature_c);
    if (sample.safety_stop) {
      // The send result is ignored because the loop ends after this sample either way.
      send_telemetry_sample(channel, sample);  // the last sample, delivered or not
      return;
    }
    // A failed send means no one receives samples any more, so the thread ends instead of reading
    // on.
    if (!send_telemetry_sample(channel, sample)) return;
  }
}

[[noreturn]] void end_process(std::string_view message, std::string_view reason) {
  // Writes both parts to stderr and flushes, so the text is out before abort ends the process
  // without unwinding.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(reason.size()), reason.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void run_telemetry_sampler(const SamplerOptions& options, const shell::Channel<TelemetrySample>& channel,
                           const std::atomic<bool>& stop, const TelemetrySources& sources) {
  // The adapter LUID option becomes the substring filter for the memory counters.
  TelemetryReader reader = open_telemetry_reader(sources, options.adapter_luid);
  // Timestamps count from before the priming reading, so the first sample lands after that
  // reading, one sleep and its own reading.
  const auto start = std::chrono::steady_clock::now();
  // Rate counters need two collections before they give a value: the first reading primes them.
  (void)read_telemetry(reader);
  sample_until_stopped(options, channel, stop, reader, start);
  // Every return from the loop leads here, so the reader is closed on the sampler thread before it
  // ends.
  close_telemetry_reader(reader);
}

void stop_telemetry_sampler(AppState& state) {
  // take_telemetry empties the slot. Dropping the handle then runs its destructor, which sets the
  // stop flag and joins the thread.
  std::optional<TelemetrySampler> running = state.take_telemetry();
  running.reset();  // stops and joins outside the slot's lock
}

void start_telemetry_sampler(AppState& state, const TelemetrySources& sources, SamplerOptions options,
                             shell::Channel<TelemetrySample> channel) {
  // The old sampler is stopped first. The new thread and its handle share the stop flag through
  // the shared_ptr, so the flag lives as long as either side needs it.
  stop_telemetry_sampler(state);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread thread;
  try {
    // Options and channel are moved into the lambda. sources is copied, but it only holds
    // references, so the sources must outlive the thread.
    thread = std::thread([options = std::move(options), channel = std::move(channel), stop, sources] {
      platform::set_current_thread_name("gpu-telemetry");
      run_telemetry_sampler(options, channel, *stop, sources);
    });
  } catch (const std::system_error& e) {
    // A failed thread spawn ends the process instead of returning an error to the caller.
    end_process("failed to spawn telemetry thread", e.what());
  }
  // store_telemetry hands back whatever was in the slot, which can be a sampler that a concurrent
  // start stored between the stop above and this line.
  std::optional<TelemetrySampler> replaced = state.store_telemetry(TelemetrySampler(stop, std::move(thread)));
  replaced.reset();  // a sampler that a concurrent start put there is stopped outside the lock
}

}  // namespace morlinex::gpu
