/*
 * Turns JSON read or write failures into Serialization errors, and writes an AppError as an object
 * with its code, by wire name, and its message.
 */
#include "error/error_json.h"

#include <utility>

namespace morlinex {

AppError app_error_from_json(json::JsonError failure) {
  return AppError{ErrorCode::Serialization, failure.text()};
}

void write_json(json::Writer& w, const AppError& error) {
  w.begin_object();
  w.key("code");
  w.string(error_code_wire_name(error.code));
  w.key("message");
  w.string(error.message);
  w.end_object();
}

json::Text app_error_to_json(AppError error) {
  const AppError consumed = std::move(error);
  return json::to_json_text(consumed);
}

}  // namespace morlinex
