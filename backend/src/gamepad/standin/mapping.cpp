/*
 * Validates a comma-separated controller mapping and extracts its guid and name. split_fields cuts
 * the text at every comma without trimming, so empty or space-padded fields stay as they are.
 * parse_mapping_string then checks the field count, the guid, the name and each key:value pair in
 * turn, and returns the first fault as an InvalidInput error.
 */
#include "gamepad/standin/mapping.h"

#include <algorithm>
#include <vector>

namespace morlinex::gamepad::standin {

namespace {

std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      // The last field runs to the end: text without commas gives one field, and empty text gives
      // one empty field.
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

AppError invalid(std::string message) { return AppError{ErrorCode::InvalidInput, std::move(message)}; }

}  // namespace

AppResult<MappingString> parse_mapping_string(std::string_view mapping) {
  std::vector<std::string_view> fields = split_fields(mapping);
  // Only one trailing empty field is dropped: "g,n,a:b0,," keeps an empty field, which then fails
  // the key:value check.
  if (fields.size() > 1 && fields.back().empty()) fields.pop_back();  // the usual final comma
  if (fields.size() < 3) {
    return std::unexpected(invalid("mapping must be \"guid,name,key:value,...\" with at least one key:value pair"));
  }
  const std::string_view guid = fields[0];
  if (guid.size() != 32 || !std::all_of(guid.begin(), guid.end(), is_hex_digit)) {
    return std::unexpected(invalid("mapping guid must be 32 hexadecimal digits, got \"" + std::string(guid) + "\""));
  }
  if (fields[1].empty()) return std::unexpected(invalid("mapping name is empty"));
  for (std::size_t k = 2; k < fields.size(); ++k) {
    const std::size_t colon = fields[k].find(':');
    // Key and value must both be non-empty: "a:" and ":b0" fail. Only the first colon is looked
    // at, so "a:b:c" passes.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == fields[k].size()) {
      return std::unexpected(invalid("mapping field \"" + std::string(fields[k]) + "\" is not a key:value pair"));
    }
  }
  MappingString parsed;
  // The guid is lower-cased so later comparisons can be exact; the checked pairs are not returned.
  for (const char c : guid) parsed.guid.push_back(lower(c));
  parsed.name = std::string(fields[1]);
  return parsed;
}

}  // namespace morlinex::gamepad::standin
