// Performance counters through PDH.

#include <windows.h>
#include <pdh.h>
#include <pdhmsg.h>

#include <algorithm>
#include <vector>

#include "platform/win32/gpu.h"
#include "platform/win32/os_error.h"

namespace morlinex::platform::win32 {

namespace {

// Any format other than Double is read as a 64-bit integer.
DWORD format_flag(CounterFormat format) { return format == CounterFormat::Double ? PDH_FMT_DOUBLE : PDH_FMT_LARGE; }

// Copies a null-terminated wide string unit by unit; a null pointer gives an empty string.
std::u16string units_of(const wchar_t* text) {
  if (text == nullptr) return {};
  std::u16string units;
  for (; *text != L'\0'; ++text) units.push_back(static_cast<char16_t>(*text));
  return units;
}

// Owns one PDH query and closes it on destruction. Counters are named to callers by their index in
// counters_.
class Query final : public CounterQuery {
 public:
  explicit Query(PDH_HQUERY query) : query_(query) {}
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query() override { PdhCloseQuery(query_); }

  std::expected<CounterId, PdhStatus> add_english_counter(std::string_view path) override {
    const std::wstring wide = widen(path);
    PDH_HCOUNTER counter = nullptr;
    const PDH_STATUS status = PdhAddEnglishCounterW(query_, wide.c_str(), 0, &counter);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<PdhStatus>(status));
    counters_.push_back(counter);
    // Ids are 0, 1, 2 … in the order of successful adds; a failed add takes no id.
    return static_cast<CounterId>(counters_.size() - 1);
  }

  // Rate counters have a value only once two collections have been made.
  PdhStatus collect() override { return static_cast<PdhStatus>(PdhCollectQueryData(query_)); }

  // Passes a null buffer with size 0 to learn the needed size. The usual status is PDH_MORE_DATA
  // with bytes set, and the caller then hands that to formatted_array.
  CounterArraySize formatted_array_size(CounterId counter, CounterFormat format) override {
    if (counter >= counters_.size()) return CounterArraySize{static_cast<PdhStatus>(PDH_INVALID_HANDLE), 0};
    DWORD bytes = 0;
    DWORD count = 0;
    const PDH_STATUS status = PdhGetFormattedCounterArrayW(counters_[counter], format_flag(format), &bytes, &count, nullptr);
    return CounterArraySize{static_cast<PdhStatus>(status), bytes};
  }

  std::expected<std::vector<CounterItem>, PdhStatus> formatted_array(CounterId counter, CounterFormat format,
                                                                     std::uint32_t bytes) override {
    // An unknown id is reported as PDH_INVALID_HANDLE without calling PDH.
    if (counter >= counters_.size()) return std::unexpected(static_cast<PdhStatus>(PDH_INVALID_HANDLE));
    // Whole items keep the array aligned; the instance names follow them in the same room.
    const std::size_t item_count =
        std::max<std::size_t>(1, (bytes + sizeof(PDH_FMT_COUNTERVALUE_ITEM_W) - 1) / sizeof(PDH_FMT_COUNTERVALUE_ITEM_W));
    std::vector<PDH_FMT_COUNTERVALUE_ITEM_W> buffer(item_count);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(PDH_FMT_COUNTERVALUE_ITEM_W));
    DWORD count = 0;
    const PDH_STATUS status = PdhGetFormattedCounterArrayW(counters_[counter], format_flag(format), &size, &count,
                                                           buffer.data());
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<PdhStatus>(status));
    std::vector<CounterItem> items;
    // Bounded by both PDH's count and the buffer's capacity.
    for (DWORD k = 0; k < count && k < buffer.size(); ++k) {
      const PDH_FMT_COUNTERVALUE& value = buffer[k].FmtValue;
      CounterItem item;
      // szName points into the same buffer, so the name is copied out before the buffer goes away.
      item.name = units_of(buffer[k].szName);
      item.status = value.CStatus;
      // Only the union member matching the requested format is read.
      if (format == CounterFormat::Double) {
        item.double_value = value.doubleValue;
      } else {
        item.large_value = value.largeValue;
      }
      items.push_back(std::move(item));
    }
    return items;
  }

 private:
  PDH_HQUERY query_;
  std::vector<PDH_HCOUNTER> counters_;
};

class Win32PerformanceCounters final : public PerformanceCounters {
 public:
  std::expected<std::unique_ptr<CounterQuery>, PdhStatus> open_query() const override {
    PDH_HQUERY query = nullptr;
    // A null data source means live data from this machine.
    const PDH_STATUS status = PdhOpenQueryW(nullptr, 0, &query);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<PdhStatus>(status));
    return std::make_unique<Query>(query);
  }
};

}  // namespace

std::unique_ptr<PerformanceCounters> make_performance_counters() {
  return std::make_unique<Win32PerformanceCounters>();
}

}  // namespace morlinex::platform::win32
