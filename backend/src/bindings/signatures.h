#pragma once
// A command as the typed command collection describes it to the bindings.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "bindings/registry.h"

namespace morlinex::bindings {

struct CommandArgument {
  std::string name;  // as declared (snake_case); the front end sends its camelCase form
  DataType type;
};

struct CommandSignature {
  std::string name;  // as dispatched
  std::string docs;  // empty for a command without a doc comment
  std::vector<CommandArgument> arguments;
  DataType result;  // Result<value type, AppError>
  bool deprecated = false;
  bool asynchronous = false;
};

/// A parameter of a command body as declared. The shell supplies some parameters
/// itself (the shared state, the running application); they have no description.
struct SignatureParameter {
  std::string name;
  std::optional<DataType> type;
};

SignatureParameter argument(std::string name, DataType type);
SignatureParameter shell_supplied(std::string name);

/// The parameters that the front end supplies, in declared order.
std::vector<CommandArgument> collect_signature_args(std::initializer_list<SignatureParameter> parameters);

}  // namespace morlinex::bindings
