#pragma once
// The application's identity and the machine's facts, as get_app_info answers them.

#include <optional>
#include <string>
#include <string_view>

#include "error/error.h"
#include "json/write.h"
#include "platform/platform.h"

namespace morlinex {

inline constexpr std::string_view app_name = "Vantrove Morlinex";
/// Also stamped on every saved result.
inline constexpr std::string_view app_version = "0.1.2";
inline constexpr std::string_view app_arch = "x64";

struct AppInfo {
  std::string name;
  std::string version;
  std::string publisher;
  std::string company_number;
  std::string vat_number;
  std::string address;
  std::string email;
  std::string phone;
  std::string os_name;
  std::string os_version;
  std::optional<std::string> os_edition;
  std::string os_build;
  std::string arch;
  std::string data_dir;
};

void write_json(json::Writer& w, const AppInfo& info);

AppResult<AppInfo> get_app_info(const platform::Platform& platform);

}  // namespace morlinex
