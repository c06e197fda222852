#pragma once
// Strict JSON text reader (RFC 8259): one value, white space around it, valid UTF-8.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.h"

namespace morlinex::json {

/// A syntax or data fault in a document and where reading stopped.
struct JsonError {
  std::string message;
  Position position;
  bool has_position = true;

  /// "<message> at line L column C", or the bare message when there is no position.
  std::string text() const;
};

struct ParseOptions {
  // Arrays and objects nested deeper than this are refused; the stored files and the
  // arguments that produce them share the limit, so what is written reads back.
  std::uint32_t max_depth = 127;
};

std::expected<Value, JsonError> parse(std::string_view text, ParseOptions options = {});

}  // namespace morlinex::json
