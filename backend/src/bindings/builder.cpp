/*
 * Builds TypeScript bindings from a command set. The constructor fills the type collection by
 * asking once for signatures. The three switches set generator settings and return the builder for
 * chaining. render passes signatures, types and settings to the renderer.
 */
#include "bindings/builder.h"

#include "bindings/command_signatures.h"
#include "dispatch/invoke_handler.h"

namespace morlinex::bindings {

CommandSet application_commands() { return CommandSet{&invoke_handler, &command_signatures}; }

BindingsBuilder::BindingsBuilder(CommandSet commands) : commands_(commands) {
  // Runs in the constructor, so types_ already holds every command's types before any caller adds
  // more.
  signatures_ = commands_.signatures(types_);
}

BindingsBuilder& BindingsBuilder::typed_errors(bool on) {
  settings_.typed_errors = on;
  return *this;
}

BindingsBuilder& BindingsBuilder::big_integers_as_numbers(bool on) {
  settings_.big_integers_as_numbers = on;
  return *this;
}

BindingsBuilder& BindingsBuilder::one_form_for_both_directions(bool on) {
  settings_.one_form_for_both_directions = on;
  return *this;
}

std::expected<std::string, std::string> BindingsBuilder::render() const {
  return render_typescript(signatures_, types_, settings_);
}

}  // namespace morlinex::bindings
