#pragma once
// Helpers of the machine-profile readers of the simulated GPU components: optional
// members read into place, unknown keys refused (a misspelt key would otherwise leave
// a default in place silently), and the numeric forms of the Windows types.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "error/error.h"  // TRY, which the readers use throughout
#include "json/read.h"
#include "platform/graphics.h"

namespace morlinex::platform::sim::profile {

/// Fails on a member whose key is not one of `known`; `what` names the object.
json::ReadStatus only_known_keys(const json::Value& object, std::string_view what,
                                 std::initializer_list<std::string_view> known);

/// Reads the member into `out` when it is present; leaves `out` alone otherwise.
template <auto Reader, class T>
json::ReadStatus member(const json::Value& object, std::string_view key, T& out) {
  const json::Value* v = object.find(key);
  if (v == nullptr) return {};
  auto r = Reader(*v);
  if (!r) return std::unexpected(std::move(r).error());
  out = std::move(*r);
  return {};
}

json::ReadResult<std::uint64_t> read_u64(const json::Value& v);
/// A number, or the same written as "0x..." (HRESULTs and statuses read best in hex).
json::ReadResult<std::uint32_t> read_code(const json::Value& v);
/// A UTF-8 string, or an array of UTF-16 code units (for names that no string can hold).
json::ReadResult<std::u16string> read_units(const json::Value& v);
/// {"hresult": code, "message": "text"}
json::ReadResult<GraphicsFailure> read_graphics_failure(const json::Value& v);

}  // namespace morlinex::platform::sim::profile
