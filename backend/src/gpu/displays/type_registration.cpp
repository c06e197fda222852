/*
 * Describes the DisplayInfo record to the bindings type collection under the
 * morlinex_lib::gpu::displays module, giving each field its type and doc, and renaming field names
 * to camelCase for the generated bindings.
 */
#include "gpu/displays/type_registration.h"

namespace morlinex::gpu {

using namespace bindings;

DataType register_display_info(TypeCollection& types) {
  // The builder ignores its collection argument because no field refers to another registered
  // type. Refresh rate, bits per colour, HDR state and colour space are nullable, so the bindings
  // allow them to be absent.
  return types.define("morlinex_lib::gpu::displays", "DisplayInfo", [](TypeCollection&) {
    return record(doc({"One attached display (SOT §6.1)."}), rename_all(RenameRule::CamelCase),
                  {
                      field("device_name", string(), doc({"GDI device name, e.g. `\\\\.\\DISPLAY1`."})),
                      field("width", u32()),
                      field("height", u32()),
                      field("refresh_hz", nullable(u32())),
                      field("bits_per_color", nullable(u32()),
                            doc({"Bits per colour **channel** (8, 10, …) from `GetDesc1`."})),
                      field("hdr_enabled", nullable(boolean()),
                            doc({"`Some(true)` when the output is in an HDR colour space, `None` when the",
                                 "colour space could not be read."})),
                      field("color_space", nullable(string())),
                      field("driving_adapter_index", u32()),
                      field("driving_adapter", string()),
                      field("attached_to_desktop", boolean()),
                  });
  });
}

}  // namespace morlinex::gpu
