#pragma once
// The typed command collection: every command the invoke handler serves, described to
// the type-description registry, in the order of the bindings.

#include <vector>

#include "bindings/registry.h"
#include "bindings/signatures.h"

namespace morlinex::bindings {

/// The 57 signatures in collection order; registers every named type they reach.
/// Reads nothing and gives the same list on every call.
std::vector<CommandSignature> command_signatures(TypeCollection& types);

/// The outcome of a command without a value: Result<(), AppError>.
DataType unit_result_type(TypeCollection& types);

}  // namespace morlinex::bindings
