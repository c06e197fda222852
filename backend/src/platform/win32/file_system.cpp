// The Windows file system through the Win32 API, so failures keep their error numbers.

#include <windows.h>

#include <limits>

#include "platform/platform.h"
#include "platform/win32/os_error.h"

namespace morlinex::platform {

namespace {

using win32::last_io_error;

// Wraps the thread's last Win32 error as a failed IoResult. Callers invoke it straight after the
// failing call, before any other API call can overwrite GetLastError.
std::unexpected<IoError> last_error() { return std::unexpected(last_io_error()); }

// Owns one Win32 handle and closes it on destruction. Copying is deleted so the handle is closed
// at most once by the destructor. Both INVALID_HANDLE_VALUE (CreateFileW's failure value) and null
// count as no handle.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  // Closes early so the caller sees CloseHandle's result. Marking the handle invalid afterwards
  // stops the destructor from closing it a second time.
  bool close() {
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

/// Kind of a listed entry, from its own attributes: a link or junction is Other.
EntryKind kind_from_attributes(DWORD attributes) {
  // The reparse bit is tested first because a directory junction carries both bits. Tested the
  // other way round, a junction would be listed as a Directory.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  return EntryKind::File;
}

/// Attributes of what the path names, through any links: GetFileAttributesW reads a
/// link's own, which stay readable after its target is gone.
IoResult<DWORD> followed_attributes(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory. Without
  // FILE_FLAG_OPEN_REPARSE_POINT the open follows links to their target, so a dangling link fails
  // here. Full sharing lets it open files that others hold open with sharing.
  Handle target(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target.valid()) {
    const DWORD error = GetLastError();
    // A file held open without sharing still exists; its own attributes are the best there is.
    if (error == ERROR_SHARING_VIOLATION) {
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
    }
    // Other open failures, such as ERROR_FILE_NOT_FOUND for a missing path or a link's missing
    // target, become an IoError; codes 2 and 3 map to NotFound.
    return std::unexpected(win32::io_error_from_win32(error));
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(target.get(), &information)) return last_error();
  return information.dwFileAttributes;
}

bool is_directory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

class Win32FileSystem final : public FileSystem {
 private:
  IoResult<void> do_create_directories(const std::filesystem::path& dir) override {
    if (dir.empty()) return {};
    // An existing directory, reached through links, is success, and an existing non-directory
    // fails as ERROR_ALREADY_EXISTS. Any failure of followed_attributes (not only not-found) lets
    // creation go ahead.
    if (auto attributes = followed_attributes(dir)) {
      if (is_directory(*attributes)) return {};
      return std::unexpected(win32::io_error_from_win32(ERROR_ALREADY_EXISTS));
    }
    const std::filesystem::path parent = dir.parent_path();
    // The root is never created, and the parent != dir test ends recursion on a path that is its
    // own parent.
    if (!parent.empty() && parent != dir && parent != dir.root_path()) {
      if (auto r = do_create_directories(parent); !r) return r;
    }
    if (!CreateDirectoryW(dir.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      // Someone else may have made it meanwhile; a dangling link in its place is no folder.
      if (error == ERROR_ALREADY_EXISTS) {
        const auto now = followed_attributes(dir);
        if (now && is_directory(*now)) return {};
      }
      return std::unexpected(win32::io_error_from_win32(error));
    }
    return {};
  }

  // Follows links, so a link to a folder reports Directory, unlike entries from do_list_directory.
  // Anything else that exists counts as File.
  IoResult<EntryKind> do_entry_kind(const std::filesystem::path& path) override {
    const DWORD attributes = TRY(followed_attributes(path));
    return is_directory(attributes) ? EntryKind::Directory : EntryKind::File;
  }

  IoResult<void> do_write_file(const std::filesystem::path& path, std::string_view bytes, bool durable) override {
    // CREATE_ALWAYS creates or truncates the file. Share mode 0 keeps anyone else from opening it
    // until the handle closes.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    while (!bytes.empty()) {
      // WriteFile takes a DWORD count, so at most 1 GiB (1 << 30) goes per call. A 3 GiB buffer
      // takes three calls, and a short write simply continues from where it stopped.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD written = 0;
      if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return last_error();
      // A successful write of zero bytes would otherwise loop forever.
      if (written == 0) return std::unexpected(IoError{IoError::Kind::Other, "failed to write whole buffer"});
      bytes.remove_prefix(written);
    }
    // With durable set, the data is flushed to the device before the handle closes; close errors
    // are reported too.
    if (durable && !FlushFileBuffers(file.get())) return last_error();
    if (!file.close()) return last_error();
    return {};
  }

  IoResult<void> do_replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // REPLACE_EXISTING overwrites to if it exists. WRITE_THROUGH makes the call return only once
    // the move has reached the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
    return {};
  }

  IoResult<void> do_remove_file(const std::filesystem::path& path) override {
    if (!DeleteFileW(path.c_str())) return last_error();
    return {};
  }

  IoResult<std::string> do_read_file(const std::filesystem::path& path) override {
    // Full sharing lets the read go ahead while others hold the file open for writing or deleting.
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    std::string out;
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return last_error();
      // A successful ReadFile that returns zero bytes marks end of file.
      if (got == 0) break;
      out.append(buffer, got);
    }
    return out;
  }

  IoResult<std::vector<DirectoryEntry>> do_list_directory(const std::filesystem::path& dir) override {
    WIN32_FIND_DATAW data{};
    // Matches every name in dir; entries keep the order the find calls return them in.
    const std::filesystem::path pattern = dir / L"*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return last_error();
    std::vector<DirectoryEntry> entries;
    for (;;) {
      const std::wstring_view name = data.cFileName;
      if (name != L"." && name != L"..") {
        // The kind comes from the entry's own attributes, so links and junctions are Other and are
        // not followed.
        entries.push_back(DirectoryEntry{dir / std::wstring(name), kind_from_attributes(data.dwFileAttributes)});
      }
      if (!FindNextFileW(find, &data)) {
        const DWORD error = GetLastError();
        // The find handle is closed on both exits of the loop, and ERROR_NO_MORE_FILES is the
        // normal end.
        FindClose(find);
        if (error == ERROR_NO_MORE_FILES) return entries;
        return std::unexpected(win32::io_error_from_win32(error));
      }
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_native_file_system() { return std::make_unique<Win32FileSystem>(); }

}  // namespace morlinex::platform
