/*
 * Describes AdapterInfo to the bindings type collection as a record under
 * "morlinex_lib::gpu::adapters", with snake_case field names renamed to camelCase. The names,
 * types and nullability must match both the struct in adapters.h and the keys that write_json in
 * adapters.cpp emits. The doc text repeats the header's comments.
 */
#include "gpu/adapters/type_registration.h"

namespace morlinex::gpu {

using namespace bindings;

DataType register_adapter_info(TypeCollection& types) {
  // The definition callback ignores its TypeCollection, since no field refers to another
  // registered type.
  return types.define("morlinex_lib::gpu::adapters", "AdapterInfo", [](TypeCollection&) {
    // The three std::optional members are declared nullable(string()), uint32 members are u32(),
    // and double members are f64().
    return record(
        doc({"One DXGI adapter as shown in the GPU system-info panel (SOT §6.1)."}), rename_all(RenameRule::CamelCase),
        {
            field("index", u32()),
            field("description", string()),
            field("vendor", string(), doc({"Human vendor name derived from the PCI vendor id."})),
            field("vendor_id", u32()),
            field("device_id", u32()),
            field("subsys_id", u32()),
            field("revision", u32()),
            field("dedicated_video_memory_bytes", f64()),
            field("dedicated_system_memory_bytes", f64()),
            field("shared_system_memory_bytes", f64()),
            field("is_software", boolean(), doc({"True for Microsoft Basic Render Driver / software rasterisers."})),
            field("luid", string(),
                  doc({"`0x<high>_0x<low>` — the adapter LUID, in the form embedded in PDH",
                       "GPU-counter instance names so telemetry can target this adapter."})),
            field("feature_level", nullable(string()),
                  doc({"Achieved max D3D feature level, e.g. `\"12_1\"`, or `None` if no D3D11",
                       "device could be created on the adapter."})),
            field("driver_version", nullable(string()),
                  doc({"Driver version string from the registry, or `None` if not found."})),
            field("driver_date", nullable(string()),
                  doc({"Driver date string from the registry (as stored, e.g. `\"3-14-2024\"`)."})),
        });
  });
}

}  // namespace morlinex::gpu
