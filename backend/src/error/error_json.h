#pragma once
// The wire side of AppError: reading failures become errors, errors become rejections.

#include "error/error.h"
#include "json/parse.h"
#include "json/write.h"

namespace morlinex {

/// A JSON read or write failure as "SERIALIZATION", with the reader's own text.
AppError app_error_from_json(json::JsonError failure);

/// The value a failed call is rejected with: {"code": "<WIRE>", "message": "..."}.
json::Text app_error_to_json(AppError error);

void write_json(json::Writer& w, const AppError& error);

}  // namespace morlinex
