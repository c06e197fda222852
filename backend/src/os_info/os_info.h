#pragma once
// Windows product line, feature-update version, edition and build, from the registry.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace morlinex {

struct OsInfo {
  std::string os_name;                    // never empty
  std::string os_version;                 // may be empty
  std::string os_build;                   // "22000.6466", "19045", or empty
  std::optional<std::string> os_edition;  // absent when nothing names one

  friend bool operator==(const OsInfo&, const OsInfo&) = default;
};

inline constexpr std::string_view current_version_key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

/// A REG_SZ value under the CurrentVersion key: absent when missing, mistyped, longer
/// than 255 characters, or empty. Unpaired surrogates become U+FFFD.
std::optional<std::string> read_current_version_string(const platform::Registry& registry, std::string_view value);

/// An optional "+", then one or more digits and nothing else, within 32 bits; else 0.
std::uint32_t parse_build_number(std::string_view text);

/// The edition table's edition for an EditionID, matched whole and case-sensitively.
std::optional<std::string_view> edition_for_id(std::string_view edition_id);

/// Reads the registry afresh; never fails.
OsInfo read_os_info(const platform::Registry& registry);

}  // namespace morlinex
