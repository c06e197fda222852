/*
 * Maps error codes to their wire names and builds AppErrors, including ones derived from I/O
 * failures.
 */
#include "error/error.h"

#include <array>
#include <utility>

namespace morlinex {

std::string_view error_code_wire_name(ErrorCode code) {
  static constexpr std::array<std::string_view, 8> names = {
      "IO", "NOT_FOUND", "SERIALIZATION", "INVALID_INPUT", "UNSUPPORTED", "PERMISSION_DENIED", "DEVICE", "INTERNAL"};
  // Indexed by the enumerator's value, so this list must follow ErrorCode's declared order.
  return names[static_cast<std::size_t>(code)];
}

AppError make_app_error(ErrorCode code, std::string_view text) { return AppError{code, std::string(text)}; }

AppError app_error_from_io(IoError failure) {
  // Only NotFound survives; every other I/O kind becomes Io.
  const ErrorCode code = failure.kind == IoError::Kind::NotFound ? ErrorCode::NotFound : ErrorCode::Io;
  return AppError{code, std::move(failure.description)};
}

}  // namespace morlinex
