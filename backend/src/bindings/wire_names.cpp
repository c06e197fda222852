/*
 * Converts declared names to wire names under a RenameRule, using ASCII-only case helpers. Fields
 * are declared in snake_case and variants in PascalCase, so the same rule is applied differently
 * to each.
 */
#include "bindings/wire_names.h"

namespace morlinex::bindings {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

std::string snake_to_camel(std::string_view declared) {
  std::string out;
  bool capitalise = false;
  for (char c : declared) {
    if (c == '_') {
      // An underscore capitalises the next kept character, except before any output: "_x" gives
      // "x", "a__b" gives "aB", and "stick_trail" gives "stickTrail".
      capitalise = !out.empty();
    } else if (capitalise) {
      out += upper(c);
      capitalise = false;
    } else {
      out += out.empty() ? lower(c) : c;
    }
  }
  return out;
}

std::string pascal_to_screaming_snake(std::string_view declared) {
  std::string out;
  for (std::size_t k = 0; k < declared.size(); ++k) {
    // An underscore goes before every capital after the first, so a run of capitals splits letter
    // by letter: "IOError" gives "I_O_ERROR".
    if (k > 0 && is_upper(declared[k])) out += '_';
    out += upper(declared[k]);
  }
  return out;
}

std::string transformed(std::string_view declared, char (*convert)(char)) {
  std::string out(declared);
  for (char& c : out) c = convert(c);
  return out;
}

}  // namespace

std::string field_wire_name(std::string_view declared, RenameRule rule) {
  switch (rule) {
    case RenameRule::None: return std::string(declared);
    case RenameRule::CamelCase: return snake_to_camel(declared);
    case RenameRule::LowerCase: return transformed(declared, lower);
    // A snake_case field only needs upper-casing: "not_found" gives "NOT_FOUND".
    case RenameRule::ScreamingSnakeCase: return transformed(declared, upper);
  }
  return std::string(declared);
}

std::string variant_wire_name(std::string_view declared, RenameRule rule) {
  switch (rule) {
    case RenameRule::None: return std::string(declared);
    case RenameRule::CamelCase: {
      std::string out(declared);
      // Only the first letter is lowered, so "FillRate" gives "fillRate"; an empty name stays
      // empty.
      if (!out.empty()) out[0] = lower(out[0]);
      return out;
    }
    case RenameRule::LowerCase: return transformed(declared, lower);
    case RenameRule::ScreamingSnakeCase: return pascal_to_screaming_snake(declared);
  }
  return std::string(declared);
}

}  // namespace morlinex::bindings
