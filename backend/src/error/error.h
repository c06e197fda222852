#pragma once
// The one error value that crosses a command boundary.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace morlinex {

/// Stable, machine-readable error category; on the wire in SCREAMING_SNAKE_CASE.
enum class ErrorCode : std::uint8_t {
  Io = 0,
  NotFound = 1,
  Serialization = 2,
  InvalidInput = 3,
  Unsupported = 4,
  PermissionDenied = 5,
  Device = 6,
  Internal = 7,
};

std::string_view error_code_wire_name(ErrorCode code);

struct AppError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;

  friend bool operator==(const AppError&, const AppError&) = default;
};

template <class T>
using AppResult = std::expected<T, AppError>;

/// Pairs a code with a fixed text.
AppError make_app_error(ErrorCode code, std::string_view text);

/// A failure reported by the file system or another operating-system call, already
/// described in the system's words (see the platform layer).
struct IoError {
  enum class Kind : std::uint8_t { NotFound, Other };
  Kind kind = Kind::Other;
  std::string description;
};

AppError app_error_from_io(IoError failure);

}  // namespace morlinex

// Propagates the error of an expected-like value, else yields its value:
//   auto path = TRY(settings_path(env));
// GCC's statement expressions keep the happy path on one line.
#define TRY(...)                                                    \
  __extension__({                                                   \
    auto&& try_result_ = (__VA_ARGS__);                             \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                 \
  })
