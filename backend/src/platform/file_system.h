#pragma once
// The file operations of the back end's own files and of exports. Failures come back
// described in the system's words ("<text> (os error N)") so callers only classify them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"

namespace morlinex::platform {

template <class T>
using IoResult = std::expected<T, IoError>;

enum class EntryKind : std::uint8_t {
  File,
  Directory,
  Other,  // devices; in a listing also links and junctions, which the back end never follows or deletes
};

struct DirectoryEntry {
  std::filesystem::path path;
  EntryKind kind = EntryKind::Other;  // of the entry itself: a link is Other
};

/// Every path is checked here before a platform sees it: the system's calls take a path
/// up to its first NUL, so a path holding one would name another, shorter file.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Creates the folder and every missing folder above it; an existing folder (or a link
  /// to one) is fine, anything else in its place fails.
  IoResult<void> create_directories(const std::filesystem::path& dir);
  /// Kind of what the path names, following links; fails when its metadata cannot be
  /// read (nothing there, or a link whose target is gone).
  IoResult<EntryKind> entry_kind(const std::filesystem::path& path);
  /// Creates or truncates the file, writes every byte and, when `durable`, flushes the
  /// system's buffers to the storage device before closing it.
  IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes, bool durable);
  /// Renames `from` onto `to` in one step, replacing a file at `to`, and makes the
  /// rename itself durable.
  IoResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
  IoResult<void> remove_file(const std::filesystem::path& path);
  IoResult<std::string> read_file(const std::filesystem::path& path);
  /// The folder's entries in listing order.
  IoResult<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir);

 private:
  // The platform's side of each operation above, given checked paths.
  virtual IoResult<void> do_create_directories(const std::filesystem::path& dir) = 0;
  virtual IoResult<EntryKind> do_entry_kind(const std::filesystem::path& path) = 0;
  virtual IoResult<void> do_write_file(const std::filesystem::path& path, std::string_view bytes, bool durable) = 0;
  virtual IoResult<void> do_replace_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual IoResult<void> do_remove_file(const std::filesystem::path& path) = 0;
  virtual IoResult<std::string> do_read_file(const std::filesystem::path& path) = 0;
  virtual IoResult<std::vector<DirectoryEntry>> do_list_directory(const std::filesystem::path& dir) = 0;
};

}  // namespace morlinex::platform
