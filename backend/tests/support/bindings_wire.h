#pragma once
// Checks a JSON value against the type description the bindings give it, so that tests
// can hold real replies and channel messages to what the front end is compiled against:
//
//   BindingsOracle bindings;
//   const Reply r = h.call("get_settings");
//   EXPECT_EQ(bindings.reply_mismatch("get_settings", r.value), std::nullopt);
//
// A written value must have exactly the wire keys of its records, in declared order;
// integers must be integer literals in their type's range, and single-precision numbers
// the shortest text of a single-precision value. A read value (an argument)
// may leave out defaulted fields and carry keys the reader skips.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/registry.h"
#include "bindings/signatures.h"
#include "json/value.h"

namespace morlinex::testing {

/// Where the value departs from the type's form ("$.devices[0].state: ..."), or nothing.
std::optional<std::string> wire_mismatch(const json::Value& value, const bindings::DataType& type,
                                         const bindings::TypeCollection& types,
                                         bindings::Direction direction = bindings::Direction::Write);

/// The application's command collection.
class BindingsOracle {
 public:
  BindingsOracle();

  /// Null when the collection has no such command.
  const bindings::CommandSignature* signature(std::string_view command) const;
  const bindings::TypeCollection& types() const { return types_; }

  /// The value a call resolved with, against the value type of the command's Result.
  std::optional<std::string> reply_mismatch(std::string_view command, const json::Value& data) const;
  /// The value a call was rejected with by the command itself: an AppError.
  std::optional<std::string> rejection_mismatch(const json::Value& error) const;
  /// A message sent to the channel argument `argument` of the command.
  std::optional<std::string> message_mismatch(std::string_view command, std::string_view argument,
                                              const json::Value& message) const;

 private:
  bindings::TypeCollection types_;
  std::vector<bindings::CommandSignature> signatures_;
};

}  // namespace morlinex::testing
