/*
 * Records program starts instead of running them. One mutex guards both the failure description
 * and the launch list, so a test may call fail_with or launches while another thread calls start.
 * While a description is set, each start returns it as an Other error and records nothing.
 */
#include "platform/sim/processes.h"

namespace morlinex::platform::sim {

json::ReadStatus SimProcesses::load_profile_section(const json::Value& section) {
  if (!section.is_object()) return std::unexpected(json::invalid_type(section, "struct Processes"));
  if (const json::Value* v = section.find("failure")) {
    auto failure = json::read_nullable<json::read_string>(*v);
    if (!failure) return std::unexpected(failure.error());
    // A null "failure" arrives here as an empty optional and turns failing off again; an absent
    // key leaves the current setting as it is.
    fail_with(*failure);
  }
  return {};
}

void SimProcesses::fail_with(std::optional<std::string> description) {
  std::scoped_lock lock(mutex_);
  failure_ = std::move(description);
}

std::vector<Launch> SimProcesses::launches() const {
  std::scoped_lock lock(mutex_);
  return launches_;
}

IoResult<void> SimProcesses::start(std::string_view program, std::span<const std::string> arguments) {
  std::scoped_lock lock(mutex_);
  if (failure_) return std::unexpected(IoError{IoError::Kind::Other, *failure_});
  launches_.push_back(Launch{std::string(program), {arguments.begin(), arguments.end()}});
  return {};
}

}  // namespace morlinex::platform::sim
