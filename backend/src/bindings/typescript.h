#pragma once
// The TypeScript declaration generator: the command collection and every registered
// type as one bindings file, against which the front end is compiled.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "bindings/registry.h"
#include "bindings/signatures.h"

namespace morlinex::bindings {

/// The script module of the web-view shell that the bindings import `invoke` and
/// `Channel` from (declared for the checks in backend/shell-api.d.ts).
inline constexpr std::string_view shell_module = "@desktop-shell/core";

struct GeneratorSettings {
  /// Commands that answer a Result resolve to {status: "ok", data} or {status: "error",
  /// error} instead of rejecting; only script Error objects are thrown on.
  bool typed_errors = false;
  /// 64-bit, 128-bit and pointer-size integers become `number` instead of being refused.
  bool big_integers_as_numbers = false;
  /// A type whose written and read forms differ is exported once (in its written form)
  /// instead of once per direction.
  bool one_form_for_both_directions = false;
};

/// The whole file, or the description of why it cannot be rendered.
std::expected<std::string, std::string> render_typescript(std::span<const CommandSignature> commands,
                                                          const TypeCollection& types,
                                                          const GeneratorSettings& settings);

}  // namespace morlinex::bindings
