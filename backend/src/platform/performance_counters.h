#pragma once
// Windows performance counters (PDH), as the telemetry sampler reads them: one query,
// counters added by their English paths, and formatted arrays read in two steps (the
// size first, then the items).

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace morlinex::platform {

using PdhStatus = std::uint32_t;

inline constexpr PdhStatus pdh_success = 0;
inline constexpr PdhStatus pdh_more_data = 0x800007D2;
inline constexpr PdhStatus pdh_no_data = 0x800007D5;
inline constexpr PdhStatus pdh_cstatus_no_object = 0xC0000BB8;
inline constexpr PdhStatus pdh_cstatus_no_counter = 0xC0000BB9;
inline constexpr PdhStatus pdh_invalid_argument = 0xC0000BBD;

// Item statuses (CStatus) that carry a value.
inline constexpr std::uint32_t pdh_cstatus_valid_data = 0;
inline constexpr std::uint32_t pdh_cstatus_new_data = 1;
inline constexpr std::uint32_t pdh_cstatus_invalid_data = 0xC0000BBA;

enum class CounterFormat : std::uint8_t {
  Double,  // PDH_FMT_DOUBLE
  Large,   // PDH_FMT_LARGE
};

/// One item of a formatted counter array.
struct CounterItem {
  std::u16string name;           // the instance name as the system wrote it
  std::uint32_t status = 0;      // its CStatus
  double double_value = 0;       // the value, read as CounterFormat::Double
  std::int64_t large_value = 0;  // the value, read as CounterFormat::Large
};

/// What a formatted-array call without a buffer reports.
struct CounterArraySize {
  PdhStatus status = 0;
  std::uint32_t bytes = 0;  // the buffer size the array needs
};

/// An open query. Destroying it closes it (PdhCloseQuery).
class CounterQuery {
 public:
  /// A counter of this query, by the order it was added in.
  using CounterId = std::uint32_t;

  virtual ~CounterQuery() = default;
  /// PdhAddEnglishCounterW with user data 0.
  virtual std::expected<CounterId, PdhStatus> add_english_counter(std::string_view path) = 0;
  /// PdhCollectQueryData.
  virtual PdhStatus collect() = 0;
  /// PdhGetFormattedCounterArrayW without a buffer.
  virtual CounterArraySize formatted_array_size(CounterId counter, CounterFormat format) = 0;
  /// PdhGetFormattedCounterArrayW with room for `bytes` rounded up to whole items (at
  /// least one): the items, or the status when it is not success.
  virtual std::expected<std::vector<CounterItem>, PdhStatus> formatted_array(CounterId counter, CounterFormat format,
                                                                             std::uint32_t bytes) = 0;
};

class PerformanceCounters {
 public:
  virtual ~PerformanceCounters() = default;
  /// PdhOpenQueryW with no data source and user data 0.
  virtual std::expected<std::unique_ptr<CounterQuery>, PdhStatus> open_query() const = 0;
};

}  // namespace morlinex::platform
