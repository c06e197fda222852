/*
 * Describes ErrorCode, AppError and the generic Result to the bindings' type collection, all under
 * one module name. Each register function asks the collection to define a named type through a
 * builder. AppError's builder registers ErrorCode for its code field. result_type then takes the
 * generic Result and fills its two parameters with the given value type and AppError.
 */
#include "error/type_registration.h"

namespace morlinex {

using namespace bindings;

namespace {
constexpr std::string_view error_module = "morlinex_lib::error";
}

DataType register_error_code(TypeCollection& types) {
  return types.define(error_module, "ErrorCode", [](TypeCollection&) {
    return enumeration(
        doc({"Stable, machine-readable error category. Serialised as SCREAMING_SNAKE_CASE."}),
        rename_all(RenameRule::ScreamingSnakeCase),
        {
            unit_variant("Io", doc({"Filesystem / I/O failure."})),
            unit_variant("NotFound", doc({"A requested file or resource was not found."})),
            unit_variant("Serialization", doc({"(De)serialisation of persisted data failed."})),
            unit_variant("InvalidInput", doc({"Caller supplied a value outside the accepted range/set."})),
            unit_variant("Unsupported", doc({"The operation is not supported on this device/platform."})),
            unit_variant("PermissionDenied",
                         doc({"The OS denied access to a device (e.g. the Windows microphone privacy",
                              "toggle is off). The UI offers a button to the relevant `ms-settings:`",
                              "page (SOT §11)."})),
            unit_variant("Device", doc({"A hardware device reported a failure."})),
            unit_variant("Internal", doc({"Unexpected internal failure."})),
        });
  });
}

DataType register_app_error(TypeCollection& types) {
  return types.define(error_module, "AppError", [](TypeCollection& types) {
    return record(doc({"Serialisable application error: `{ code, message }`."}), no_attributes(),
                  {field("code", register_error_code(types)), field("message", string())});
  });
}

DataType register_result(TypeCollection& types) {
  return types.define(error_module, "Result", [](TypeCollection&) {
    NamedType result = enumeration({}, no_attributes(),
                                   {newtype_variant("ok", generic("T")), newtype_variant("err", generic("E"))});
    // These names line up with the generic("T") and generic("E") placeholders in the ok and err
    // variants; result_type supplies the concrete types in this same order.
    result.generics = {"T", "E"};
    return result;
  });
}

DataType result_type(TypeCollection& types, DataType value) {
  DataType result = register_result(types);
  // Parameters are positional: the value type fills T and AppError fills E, giving Result<value,
  // AppError> with ok carrying the value and err the error.
  result.parameters = {std::move(value), register_app_error(types)};
  return result;
}

}  // namespace morlinex
