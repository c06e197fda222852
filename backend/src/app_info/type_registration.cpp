/*
 * Registers AppInfo with the bindings' type collection as a record of snake_case fields. The
 * record is renamed to camelCase, so the names it declares line up with the keys write_json emits
 * in app_info.cpp.
 */
#include "app_info/type_registration.h"

namespace morlinex {

using namespace bindings;

// Returns the DataType that the collection hands back for this definition; the lambda supplies the
// record's shape.
DataType register_app_info(TypeCollection& types) {
  return types.define("morlinex_lib::app_info", "AppInfo", [](TypeCollection&) {
    // os_edition is the only nullable field, matching the std::optional in AppInfo, and rename_all
    // turns each snake_case name into its camelCase key.
    return record(
        {}, rename_all(RenameRule::CamelCase),
        {
            field("name", string()),
            field("version", string()),
            field("publisher", string()),
            field("company_number", string()),
            field("vat_number", string()),
            field("address", string()),
            field("email", string()),
            field("phone", string()),
            field("os_name", string(), doc({"Product line, corrected for Windows 11 (e.g. \"Windows 10\", \"Windows 11\")."})),
            field("os_version", string(), doc({"Feature-update version, e.g. \"22H2\" (empty if unavailable)."})),
            field("os_edition", nullable(string()),
                  doc({"Clean edition SKU, e.g. \"Home\", \"Pro\" (not the redundant full product name)."})),
            field("os_build", string(), doc({"Build with revision, e.g. \"19045.6466\"."})),
            field("arch", string()),
            field("data_dir", string()),
        });
  });
}

}  // namespace morlinex
