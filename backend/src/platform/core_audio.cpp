/*
 * Formats HRESULTs as fixed-width hex and joins them with the system's description to build
 * ComError text.
 */
#include "platform/core_audio.h"

#include <cstdio>

namespace morlinex::platform::core_audio {

std::string format_hresult(std::int32_t hresult) {
  char buffer[16];
  // The unsigned cast prints failure codes without a sign, always as eight digits.
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(hresult)));
  return buffer;
}

std::string com_error_text(std::string_view description, std::int32_t hresult) {
  const std::string code = "(" + format_hresult(hresult) + ")";
  if (description.empty()) return code;
  return std::string(description) + " " + code;
}

}  // namespace morlinex::platform::core_audio
