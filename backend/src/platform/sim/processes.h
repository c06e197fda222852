#pragma once
// Programs "started" on a simulated machine: each start is recorded, none is run, and a
// test or a machine profile can make starting fail.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "platform/processes.h"

namespace morlinex::platform::sim {

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const Launch&, const Launch&) = default;
};

class SimProcesses final : public Processes {
 public:
  /// "processes": {"failure": "text" or null}
  json::ReadStatus load_profile_section(const json::Value& section);

  /// Every later start fails with this description (none: starts succeed again).
  void fail_with(std::optional<std::string> description);
  std::vector<Launch> launches() const;

  IoResult<void> start(std::string_view program, std::span<const std::string> arguments) override;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<Launch> launches_;
};

}  // namespace morlinex::platform::sim
