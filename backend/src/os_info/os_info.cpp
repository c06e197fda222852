/*
 * Reads the Windows version values under the CurrentVersion registry key and turns them into an
 * OsInfo. read_os_info fetches each string through read_current_version_string and parses
 * CurrentBuild with parse_build_number. The private helpers then derive the product line from the
 * build number, the build text from the build and UBR, and the edition from EditionID or, failing
 * that, from the product name. A missing value falls back to a default instead of failing the
 * whole read.
 */
#include "os_info/os_info.h"

#include <array>
#include <utility>

#include "text/utf.h"

namespace morlinex {

namespace {

constexpr std::size_t value_buffer_bytes = 512;  // 256 UTF-16 code units

// N and S variants share their base edition's name; unlisted ids fall through to the product-name
// prefix rule in edition.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> edition_table = {{
    {"Core", "Home"},
    {"CoreN", "Home"},
    {"CoreCountrySpecific", "Home"},
    {"CoreSingleLanguage", "Home Single Language"},
    {"Professional", "Pro"},
    {"ProfessionalN", "Pro"},
    {"ProfessionalWorkstation", "Pro for Workstations"},
    {"ProfessionalWorkstationN", "Pro for Workstations"},
    {"ProfessionalEducation", "Pro Education"},
    {"ProfessionalEducationN", "Pro Education"},
    {"Enterprise", "Enterprise"},
    {"EnterpriseN", "Enterprise"},
    {"EnterpriseS", "Enterprise LTSC"},
    {"EnterpriseSN", "Enterprise LTSC"},
    {"Education", "Education"},
    {"EducationN", "Education"},
    {"IoTEnterprise", "IoT Enterprise"},
    {"IoTEnterpriseS", "IoT Enterprise"},
    {"ServerStandard", "Server Standard"},
    {"ServerDatacenter", "Server Datacenter"},
}};

// Only A to Z are folded, so any other byte, including non-ASCII, must match exactly.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// Build 22000 or above means Windows 11 even when ProductName still says Windows 10. Build 0
// (missing or unparsable) keeps the registry name. The returned view may point into product_name,
// so the caller copies it while that string lives.
std::string_view product_line(bool server, std::uint32_t build, const std::string& product_name) {
  if (server) return product_name;
  if (build >= 22000) return "Windows 11";
  if (build != 0) return "Windows 10";
  return product_name;
}

// Build 19045 with UBR 6466 gives "19045.6466". Build 0 gives an empty string even when a revision
// was read.
std::string build_text(std::uint32_t build, std::optional<std::uint32_t> revision) {
  if (build == 0) return "";
  if (revision) return std::to_string(build) + "." + std::to_string(*revision);
  return std::to_string(build);
}

// "Windows 10 Home" with an unknown EditionID yields "Home".
std::optional<std::string> edition(const std::optional<std::string>& edition_id, const std::string& product_name) {
  if (edition_id) {
    if (auto e = edition_for_id(*edition_id)) return std::string(*e);
  }
  // The registry's own product name, never the corrected product line.
  for (std::string_view prefix : {"Windows 11 ", "Windows 10 "}) {
    if (product_name.size() >= prefix.size() && product_name.starts_with(prefix)) {
      return product_name.substr(prefix.size());
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> read_current_version_string(const platform::Registry& registry, std::string_view value) {
  auto units = registry.read_sz(current_version_key, value, value_buffer_bytes);
  if (!units) return std::nullopt;
  // The reported size counts the terminator.
  const std::size_t length = units->empty() ? 0 : std::min<std::size_t>(units->size() - 1, value_buffer_bytes / 2);
  std::string text = text::utf16_to_utf8_lossy(std::u16string_view(*units).substr(0, length));
  if (text.empty()) return std::nullopt;
  return text;
}

// "+22631" gives 22631, while "", "+", "12a" and "4294967296" give 0. The value never exceeds
// 0xFFFFFFFF before the next multiply, so the 64-bit accumulator cannot overflow.
std::uint32_t parse_build_number(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

// Linear scan with exact comparison, so "professional" finds nothing.
std::optional<std::string_view> edition_for_id(std::string_view edition_id) {
  for (const auto& [id, name] : edition_table) {
    if (id == edition_id) return name;
  }
  return std::nullopt;
}

OsInfo read_os_info(const platform::Registry& registry) {
  // DisplayVersion is preferred, and ReleaseId is read only when it is absent.
  const std::string product_name = read_current_version_string(registry, "ProductName").value_or("Windows");
  const auto edition_id = read_current_version_string(registry, "EditionID");
  auto version = read_current_version_string(registry, "DisplayVersion");
  if (!version) version = read_current_version_string(registry, "ReleaseId");
  const auto current_build = read_current_version_string(registry, "CurrentBuild");
  const std::uint32_t build = current_build ? parse_build_number(*current_build) : 0;
  const auto revision = registry.read_dword(current_version_key, "UBR");
  const auto installation = read_current_version_string(registry, "InstallationType");
  // Only the whole value "Server" in any ASCII case counts; "Server Core" does not.
  const bool server = installation && equals_ascii_case_insensitive(*installation, "Server");

  OsInfo info;
  info.os_name = std::string(product_line(server, build, product_name));
  info.os_version = version.value_or("");
  info.os_build = build_text(build, revision);
  info.os_edition = edition(edition_id, product_name);
  return info;
}

}  // namespace morlinex
