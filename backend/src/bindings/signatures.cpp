/*
 * Turns a command body's declared parameters into the argument list the bindings describe, keeping
 * only the parameters the front end sends.
 */
#include "bindings/signatures.h"

namespace morlinex::bindings {

SignatureParameter argument(std::string name, DataType type) { return {std::move(name), std::move(type)}; }

SignatureParameter shell_supplied(std::string name) { return {std::move(name), std::nullopt}; }

std::vector<CommandArgument> collect_signature_args(std::initializer_list<SignatureParameter> parameters) {
  std::vector<CommandArgument> out;
  for (const SignatureParameter& p : parameters) {
    // Shell-supplied parameters carry no type, so they are skipped; the others keep their declared
    // order.
    if (p.type) out.push_back(CommandArgument{p.name, *p.type});
  }
  return out;
}

}  // namespace morlinex::bindings
