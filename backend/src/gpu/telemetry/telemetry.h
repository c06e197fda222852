#pragma once
// Live GPU telemetry: a thread named "gpu-telemetry" that sends one sample every 250 ms
// plus the time of one reading, from the performance counters (utilisation, video
// memory) and NVML (temperature, clocks, power, fan), and ends itself after a sample
// whose temperature reached the caller's limit.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "json/read.h"
#include "json/write.h"
#include "platform/nvml.h"
#include "platform/performance_counters.h"
#include "platform/shell.h"

namespace morlinex {
struct AppState;
}

namespace morlinex::gpu {

/// Where a temperature reading came from (SOT §6.3).
enum class TempSource : std::uint8_t {
  /// Read from NVML (NVIDIA).
  Nvml = 0,
  /// No temperature sensor is readable on this device.
  Unavailable = 1,
};

void write_json(json::Writer& w, TempSource source);

/// One 4 Hz telemetry sample (SOT §6.3). Every hardware metric is optional and
/// is `None` when it cannot be read.
struct TelemetrySample {
  /// Milliseconds since the sampler started (monotonic).
  double timestamp_ms = 0;
  /// Summed 3D-engine utilisation %, capped at 100 (PDH).
  std::optional<float> gpu_util_percent;
  /// Bytes; `f64` (lossless to 2^53 — far beyond any VRAM size) so the
  /// generated bindings avoid BigInt.
  std::optional<double> dedicated_vram_used_bytes;
  std::optional<double> shared_vram_used_bytes;
  std::optional<float> temperature_c;
  std::optional<std::uint32_t> core_clock_mhz;
  std::optional<std::uint32_t> memory_clock_mhz;
  std::optional<float> power_watts;
  std::optional<std::uint32_t> fan_percent;
  TempSource temperature_source = TempSource::Unavailable;
  /// `Some(reason)` on the final sample when the safety stop fired.
  std::optional<std::string> safety_stop;
  /// `true` only in `mock-devices` builds.
  bool synthetic = false;
};

void write_json(json::Writer& w, const TelemetrySample& sample);

/// Options for a telemetry run (SOT §6.3).
struct SamplerOptions {
  /// Temperature safety limit in °C; `None` disables the safety stop.
  std::optional<std::uint8_t> temp_limit_c;
  /// The adapter LUID, `0x<high>_0x<low>`, as [`AdapterInfo`] gives it: the PDH
  /// GPU-memory counters are read for this adapter only. When absent, all
  /// adapters are summed.
  std::optional<std::string> adapter_luid;
};

/// An object (missing or null fields absent, unknown keys ignored, duplicates refused) or
/// the array of both fields in order.
json::ReadResult<SamplerOptions> read_sampler_options(const json::Value& v);

inline constexpr const char* gpu_utilisation_counter_path = "\\GPU Engine(*engtype_3D)\\Utilization Percentage";
inline constexpr const char* dedicated_usage_counter_path = "\\GPU Adapter Memory(*)\\Dedicated Usage";
inline constexpr const char* shared_usage_counter_path = "\\GPU Adapter Memory(*)\\Shared Usage";

/// The open query of a run, present only when it holds all three counters.
struct PdhCounters {
  std::unique_ptr<platform::CounterQuery> query;
  platform::CounterQuery::CounterId utilisation = 0;
  platform::CounterQuery::CounterId dedicated_usage = 0;
  platform::CounterQuery::CounterId shared_usage = 0;
};

/// What the sampler thread owns for one run; nothing else sees it.
struct TelemetryReader {
  std::optional<PdhCounters> pdh;
  std::optional<std::string> adapter_filter;
  std::unique_ptr<platform::NvmlSession> nvml;
};

/// A sample without its timestamp, safety stop and synthetic mark.
struct TelemetryReading {
  std::optional<float> gpu_util_percent;
  std::optional<double> dedicated_vram_used_bytes;
  std::optional<double> shared_vram_used_bytes;
  std::optional<float> temperature_c;
  std::optional<std::uint32_t> core_clock_mhz;
  std::optional<std::uint32_t> memory_clock_mhz;
  std::optional<float> power_watts;
  std::optional<std::uint32_t> fan_percent;
  TempSource temperature_source = TempSource::Unavailable;
};

/// The machine's sources of telemetry; they outlive every sampler thread.
struct TelemetrySources {
  const platform::PerformanceCounters& counters;
  const platform::Nvml& nvml;
};

/// The query with its three counters, or none when any of them cannot be added.
std::optional<PdhCounters> open_pdh_counters(const platform::PerformanceCounters& counters);
TelemetryReader open_telemetry_reader(const TelemetrySources& sources, std::optional<std::string> adapter_filter);
/// Closes the query first, then shuts NVML down.
void close_telemetry_reader(TelemetryReader& reader);

TelemetryReading read_telemetry(TelemetryReader& reader);

/// The summed utilisation of every instance with data, clamped to 0..100.
std::optional<float> sum_pdh_utilisation(platform::CounterQuery& query, platform::CounterQuery::CounterId counter);
/// The summed positive values of the instances with data whose names hold the filter.
std::optional<double> sum_pdh_memory_counter(platform::CounterQuery& query, platform::CounterQuery::CounterId counter,
                                             const std::optional<std::string>& filter);

/// The message of the final sample when the temperature reached the limit; none otherwise.
std::optional<std::string> safety_stop_message(std::optional<std::uint8_t> limit, std::optional<float> temperature);

/// Writes the sample to the channel; false once the front end's callback is gone.
bool send_telemetry_sample(const shell::Channel<TelemetrySample>& channel, const TelemetrySample& sample);

/// The thread body: set-up, a priming reading, then a sample after every 250 ms sleep
/// until the stop flag, a safety stop or a failed send.
void run_telemetry_sampler(const SamplerOptions& options, const shell::Channel<TelemetrySample>& channel,
                           const std::atomic<bool>& stop, const TelemetrySources& sources);

/// Stops and joins any earlier sampler, then starts a new one in the telemetry slot.
void start_telemetry_sampler(AppState& state, const TelemetrySources& sources, SamplerOptions options,
                             shell::Channel<TelemetrySample> channel);
/// Takes the sampler out of its slot and joins it outside the lock; nothing when idle.
void stop_telemetry_sampler(AppState& state);

}  // namespace morlinex::gpu
