/*
 * Renders the application's command set as TypeScript and writes the text to a file.
 * export_bindings builds the bindings, lets a caller register extra types, renders, creates the
 * parent folder and writes the file, returning the first failure as text. run_exporter uses the
 * native file system, turns any failure into an immediate process end, and reports success on
 * standard output.
 */
#include "bindings/exporter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bindings/builder.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "text/utf.h"

namespace morlinex::bindings {

std::filesystem::path bindings_output_path(const std::filesystem::path& project_dir) {
  std::filesystem::path dir = project_dir;
  // make_preferred turns separators into the platform's own; the ".." is joined literally, e.g.
  // "app/backend" gives "app/backend/../src/bindings.ts".
  return dir.make_preferred() / ".." / "src" / "bindings.ts";
}

namespace {

std::string file_failure(std::string_view action, const std::filesystem::path& path, const IoError& error) {
  return std::string(action) + " " + text::path_to_text_lossy(path) + ": " + error.description;
}

[[noreturn]] void fail_export(std::string_view reason) {
  // The %.*s form prints the string_view by length, since its data need not end in a null
  // character.
  std::fprintf(stderr, "failed to export TypeScript bindings: %.*s\n", static_cast<int>(reason.size()), reason.data());
  // Flushed before fail_fast so the message is out before the process ends.
  std::fflush(stderr);
  platform::fail_fast();
}

}  // namespace

std::expected<void, std::string> export_bindings(const ExportRequest& request, platform::FileSystem& files) {
  BindingsBuilder builder(application_commands());
  if (request.extra_types) request.extra_types(builder.types());
  builder.typed_errors(true);

  auto text = builder.render();
  // A render failure returns before any file is touched, so nothing is written.
  if (!text) return std::unexpected(text.error());

  const std::filesystem::path parent = request.output.parent_path();
  // A bare file name has an empty parent, so there is no folder to create.
  if (!parent.empty()) {
    if (auto made = files.create_directories(parent); !made) {
      return std::unexpected(file_failure("cannot create the folder", parent, made.error()));
    }
  }
  if (auto written = files.write_file(request.output, *text, /*durable=*/false); !written) {
    return std::unexpected(file_failure("cannot write", request.output, written.error()));
  }
  return {};
}

void run_exporter(const ExportRequest& request) {
  auto files = platform::make_native_file_system();
  if (auto exported = export_bindings(request, *files); !exported) fail_export(exported.error());

  const std::string line = "Wrote " + text::path_to_text_lossy(request.output) + "\n";
  // Both the write count and the flush are checked, so an unwritable standard output also ends the
  // run as a failure.
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    fail_export(std::string("cannot print to standard output: ") + std::strerror(errno));
  }
}

}  // namespace morlinex::bindings
