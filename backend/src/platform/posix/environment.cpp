/*
 * Reads variables from the POSIX process's own environment as paths: an unset variable gives none,
 * while one set to an empty value gives an empty path.
 */
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace morlinex::platform {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::filesystem::path> path_variable(std::string_view name) const override {
    // The view is copied into a std::string because getenv needs a terminated name.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
  }
};

}  // namespace

std::unique_ptr<Environment> make_process_environment() { return std::make_unique<ProcessEnvironment>(); }

}  // namespace morlinex::platform
