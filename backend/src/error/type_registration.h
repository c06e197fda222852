#pragma once
// How AppError, ErrorCode and every command's Result look to the bindings.

#include "bindings/registry.h"

namespace morlinex {

bindings::DataType register_error_code(bindings::TypeCollection& types);
bindings::DataType register_app_error(bindings::TypeCollection& types);

/// The generic Result<T, E>: an enumeration of `ok` (T) and `err` (E).
bindings::DataType register_result(bindings::TypeCollection& types);
/// Result<value, AppError>: the outcome of a command whose value has this type.
bindings::DataType result_type(bindings::TypeCollection& types, bindings::DataType value);

}  // namespace morlinex
