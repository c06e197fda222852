#pragma once
// The bindings exporter: renders the application's command set as TypeScript and
// writes it where the front end's sources are.

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "bindings/registry.h"
#include "platform/file_system.h"

namespace morlinex::bindings {

/// <project>/../src/bindings.ts, joined by the platform's separator; the ".." stays.
std::filesystem::path bindings_output_path(const std::filesystem::path& project_dir);

struct ExportRequest {
  std::filesystem::path output;
  /// Registers further types after the command set's; only tests use it.
  std::function<void(TypeCollection&)> extra_types;
};

/// Renders the bindings (typed errors on, big integers refused) and replaces the output
/// file, creating its folders. Gives the description of the first failure.
std::expected<void, std::string> export_bindings(const ExportRequest& request, platform::FileSystem& files);

/// The exporter's whole run: exports, then prints "Wrote <path>" on standard output.
/// Any failure ends the process at once, with "failed to export TypeScript bindings: "
/// and the reason on standard error and nothing on standard output.
void run_exporter(const ExportRequest& request);

}  // namespace morlinex::bindings
