#pragma once
// The bindings builder: the application's command set and the generator's switches.

#include <expected>
#include <string>
#include <vector>

#include "bindings/registry.h"
#include "bindings/signatures.h"
#include "bindings/typescript.h"
#include "dispatch/command.h"

namespace morlinex::bindings {

/// The commands the application serves: the handler that runs them and the collection
/// that describes them. The bindings only ever use the collection.
struct CommandSet {
  bool (*handler)(CommandContext& context, shell::Invocation invocation);
  std::vector<CommandSignature> (*signatures)(TypeCollection& types);
};

/// The invoke handler with the typed command collection.
CommandSet application_commands();

class BindingsBuilder {
 public:
  /// Asks the command set for its signatures once, registering the types they reach.
  explicit BindingsBuilder(CommandSet commands);

  BindingsBuilder& typed_errors(bool on);
  BindingsBuilder& big_integers_as_numbers(bool on);
  BindingsBuilder& one_form_for_both_directions(bool on);

  const std::vector<CommandSignature>& signatures() const { return signatures_; }
  TypeCollection& types() { return types_; }
  const TypeCollection& types() const { return types_; }

  /// The whole TypeScript file, or why it cannot be rendered.
  std::expected<std::string, std::string> render() const;

 private:
  CommandSet commands_;
  TypeCollection types_;
  std::vector<CommandSignature> signatures_;
  GeneratorSettings settings_;
};

}  // namespace morlinex::bindings
