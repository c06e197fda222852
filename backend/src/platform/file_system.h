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
  Other,  // symbolic links, junctions, devices: never followed or deleted by the back end
};

struct DirectoryEntry {
  std::filesystem::path path;
  EntryKind kind = EntryKind::Other;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Creates the folder and every missing folder above it; an existing folder is fine.
  virtual IoResult<void> create_directories(const std::filesystem::path& dir) = 0;
  /// Kind of the entry at the path without following a final link; fails when it cannot be read.
  virtual IoResult<EntryKind> entry_kind(const std::filesystem::path& path) = 0;
  /// Creates or truncates the file, writes every byte and, when `durable`, flushes the
  /// system's buffers to the storage device before closing it.
  virtual IoResult<void> write_file(const std::filesystem::path& path, std::string_view bytes, bool durable) = 0;
  /// Renames `from` onto `to` in one step, replacing a file at `to`, and makes the
  /// rename itself durable.
  virtual IoResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual IoResult<void> remove_file(const std::filesystem::path& path) = 0;
  virtual IoResult<std::string> read_file(const std::filesystem::path& path) = 0;
  /// The folder's entries in listing order.
  virtual IoResult<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& dir) = 0;
};

}  // namespace morlinex::platform
