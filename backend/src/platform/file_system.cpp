/*
 * Each public FileSystem method rejects a path holding a NUL character, then forwards it unchanged
 * to the matching private do_ operation that the platform implements.
 */
#include "platform/file_system.h"

namespace morlinex::platform {

namespace {

// Searches the native string for a zero of the native character type, so the check works on both
// UTF-16 and byte paths.
IoResult<void> check_path(const std::filesystem::path& path) {
  if (path.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos) {
    return std::unexpected(IoError{IoError::Kind::Other, "path contains a NUL character"});
  }
  return {};
}

}  // namespace

IoResult<void> FileSystem::create_directories(const std::filesystem::path& dir) {
  TRY(check_path(dir));
  return do_create_directories(dir);
}

IoResult<EntryKind> FileSystem::entry_kind(const std::filesystem::path& path) {
  TRY(check_path(path));
  return do_entry_kind(path);
}

IoResult<void> FileSystem::write_file(const std::filesystem::path& path, std::string_view bytes, bool durable) {
  TRY(check_path(path));
  return do_write_file(path, bytes, durable);
}

// from is checked before to, and the platform rename runs only when both checks pass.
IoResult<void> FileSystem::replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  TRY(check_path(from));
  TRY(check_path(to));
  return do_replace_file(from, to);
}

IoResult<void> FileSystem::remove_file(const std::filesystem::path& path) {
  TRY(check_path(path));
  return do_remove_file(path);
}

IoResult<std::string> FileSystem::read_file(const std::filesystem::path& path) {
  TRY(check_path(path));
  return do_read_file(path);
}

IoResult<std::vector<DirectoryEntry>> FileSystem::list_directory(const std::filesystem::path& dir) {
  TRY(check_path(dir));
  return do_list_directory(dir);
}

}  // namespace morlinex::platform
