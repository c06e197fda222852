/*
 * Builds the AppInfo answer from the registry's OS facts, the environment's data directory and
 * constants fixed at build time. It writes that answer as one JSON object whose camelCase keys
 * match the field names the bindings declare for AppInfo.
 */
#include "app_info/app_info.h"

#include "data_dir/data_dir.h"
#include "os_info/os_info.h"
#include "text/utf.h"

namespace morlinex {

void write_json(json::Writer& w, const AppInfo& info) {
  w.begin_object();
  w.key("name");
  w.string(info.name);
  w.key("version");
  w.string(info.version);
  w.key("publisher");
  w.string(info.publisher);
  w.key("companyNumber");
  w.string(info.company_number);
  w.key("vatNumber");
  w.string(info.vat_number);
  w.key("address");
  w.string(info.address);
  w.key("email");
  w.string(info.email);
  w.key("phone");
  w.string(info.phone);
  w.key("osName");
  w.string(info.os_name);
  w.key("osVersion");
  w.string(info.os_version);
  w.key("osEdition");
  // os_edition is the only optional field, so it goes through json::write_json instead of
  // w.string.
  json::write_json(w, info.os_edition);
  w.key("osBuild");
  w.string(info.os_build);
  w.key("arch");
  w.string(info.arch);
  w.key("dataDir");
  w.string(info.data_dir);
  w.end_object();
}

AppResult<AppInfo> get_app_info(const platform::Platform& platform) {
  OsInfo os = read_os_info(*platform.registry);
  // If the data directory cannot be resolved, the whole call fails with that error and the OS
  // facts read above are dropped.
  const auto data_dir = TRY(app_data_dir(*platform.environment));
  AppInfo info;
  info.name = std::string(app_name);
  info.version = std::string(app_version);
  // The maker's identity is fixed when the product is built.
  info.publisher = MORLINEX_PUBLISHER;
  info.company_number = MORLINEX_COMPANY_NUMBER;
  info.vat_number = MORLINEX_VAT_NUMBER;
  info.address = MORLINEX_ADDRESS;
  info.email = MORLINEX_EMAIL;
  info.phone = MORLINEX_PHONE;
  info.os_name = std::move(os.os_name);
  info.os_version = std::move(os.os_version);
  info.os_edition = std::move(os.os_edition);
  info.os_build = std::move(os.os_build);
  info.arch = std::string(app_arch);
  // The path becomes display text by a lossy conversion that yields a string directly, so this
  // step adds no error path.
  info.data_dir = text::path_to_text_lossy(data_dir);
  return info;
}

}  // namespace morlinex
