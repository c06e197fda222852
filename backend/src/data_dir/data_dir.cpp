#include "data_dir/data_dir.h"

namespace morlinex {

std::filesystem::path join_path(const std::filesystem::path& base, std::string_view component) {
  // Not path's "/": on Windows it joins a bare drive ("C:") without a separator, giving
  // a drive-relative path, while the folder must sit at the drive's root.
  using native_string = std::filesystem::path::string_type;
  native_string joined = base.native();
  const auto is_separator = [](auto c) { return c == '/' || c == std::filesystem::path::preferred_separator; };
  if (!joined.empty() && !is_separator(joined.back())) joined.push_back(std::filesystem::path::preferred_separator);
  joined += std::filesystem::path(component).native();
  return std::filesystem::path(std::move(joined));
}

AppResult<std::filesystem::path> app_data_dir(const platform::Environment& environment) {
  auto appdata = environment.path_variable("APPDATA");
  if (!appdata) return std::unexpected(make_app_error(ErrorCode::Io, "APPDATA environment variable is not set"));
  return join_path(join_path(*appdata, "Vantrove"), "Morlinex");
}

AppResult<std::filesystem::path> settings_path(const platform::Environment& environment) {
  return join_path(TRY(app_data_dir(environment)), "settings.json");
}

AppResult<std::filesystem::path> logs_dir(const platform::Environment& environment) {
  return join_path(TRY(app_data_dir(environment)), "logs");
}

AppResult<void> ensure_dir(platform::FileSystem& files, const std::filesystem::path& dir) {
  if (auto r = files.create_directories(dir); !r) return std::unexpected(app_error_from_io(std::move(r).error()));
  return {};
}

std::filesystem::path sibling_tmp_path(const std::filesystem::path& target) {
  // path::extension() is empty for names like ".profile" whose only dot comes first.
  std::filesystem::path sibling = target;
  if (target.has_extension()) {
    sibling.replace_extension("tmp");
  } else {
    sibling += ".tmp";
  }
  return sibling;
}

AppResult<void> write_file_atomic(platform::FileSystem& files, const std::filesystem::path& target,
                                  std::string_view bytes) {
  const auto io = [](IoError e) { return std::unexpected(app_error_from_io(std::move(e))); };
  const std::filesystem::path parent = target.parent_path();
  if (!parent.empty()) TRY(ensure_dir(files, parent));
  const std::filesystem::path sibling = sibling_tmp_path(target);
  if (auto r = files.write_file(sibling, bytes, /*durable=*/true); !r) return io(std::move(r).error());
  // One rename replaces the target: a crash leaves the old or the new file, never none.
  if (auto r = files.replace_file(sibling, target); !r) return io(std::move(r).error());
  return {};
}

}  // namespace morlinex
