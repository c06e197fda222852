// The host's file system through POSIX calls, so failures keep their errno.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/os_error.h"

namespace morlinex::platform {

namespace {

using posix::io_error_from_errno;

// Must be called straight after the failing call, before anything else can change errno.
std::unexpected<IoError> last_error() { return std::unexpected(io_error_from_errno(errno)); }

// Owns one descriptor and closes it when destroyed unless close() already ran; a negative value
// owns nothing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now and reports the result (close can report a deferred write failure).
  int close() {
    const int r = ::close(fd_);
    // Marked closed whatever close returned, so the destructor never closes it a second time.
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

// Loops because write may take fewer bytes than asked: EINTR retries, and a write of zero bytes
// counts as failure so the loop cannot spin forever.
IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return std::unexpected(IoError{IoError::Kind::Other, "failed to write whole buffer"});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Makes a rename durable: the folder that holds the entry is flushed too.
IoResult<void> sync_parent_directory(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  // A bare file name has no parent part, so its folder is the current one.
  if (parent.empty()) parent = ".";
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  FileDescriptor dir(fd);
  // EINVAL is let through: a directory that cannot be synced is not a failure, because the rename
  // has already taken place.
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return last_error();
  return {};
}

EntryKind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

/// What the path names, through any links.
IoResult<EntryKind> followed_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return last_error();
  return kind_of(st);
}

/// The entry itself: a link is Other, whatever it points to.
IoResult<EntryKind> own_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return last_error();
  return kind_of(st);
}

class PosixFileSystem final : public FileSystem {
 private:
  IoResult<void> do_create_directories(const std::filesystem::path& dir) override {
    if (dir.empty()) return {};
    // An existing entry ends the walk: a folder, or a link to one, is success, and anything else
    // is EEXIST.
    if (auto kind = followed_kind(dir)) {
      if (*kind == EntryKind::Directory) return {};
      return std::unexpected(io_error_from_errno(EEXIST));
    }
    const std::filesystem::path parent = dir.parent_path();
    // Parents are made first; parent != dir stops the recursion at a root, whose parent is itself.
    if (!parent.empty() && parent != dir) {
      if (auto r = do_create_directories(parent); !r) return r;
    }
    if (::mkdir(dir.c_str(), 0777) == 0) return {};
    // errno is saved before followed_kind can overwrite it.
    const int error = errno;
    // Someone else may have made it meanwhile; a dangling link in its place is no folder.
    if (error == EEXIST && followed_kind(dir) == EntryKind::Directory) return {};
    return std::unexpected(io_error_from_errno(error));
  }

  IoResult<EntryKind> do_entry_kind(const std::filesystem::path& path) override { return followed_kind(path); }

  IoResult<void> do_write_file(const std::filesystem::path& path, std::string_view bytes, bool durable) override {
    // O_TRUNC empties an existing file first, so a failed write leaves it short rather than
    // unchanged.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    FileDescriptor file(fd);
    if (auto r = write_all(file.get(), bytes); !r) return r;
    // fsync runs only when durability is asked for; close is checked either way, since it can
    // report a deferred write error.
    if (durable && ::fsync(file.get()) != 0) return last_error();
    if (file.close() != 0) return last_error();
    return {};
  }

  IoResult<void> do_replace_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // rename replaces an existing `to` in one step; the parent sync then makes the new entry
    // itself durable.
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return sync_parent_directory(to);
  }

  IoResult<void> do_remove_file(const std::filesystem::path& path) override {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
  }

  IoResult<std::string> do_read_file(const std::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    FileDescriptor file(fd);
    std::string out;
    // Reads in 64 KiB pieces until read returns 0; EINTR retries the same read.
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  IoResult<std::vector<DirectoryEntry>> do_list_directory(const std::filesystem::path& dir) override {
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return last_error();
    std::vector<DirectoryEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno, cleared beforehand,
      // tells the two apart.
      errno = 0;
      const dirent* e = ::readdir(handle);
      if (e == nullptr) {
        const int error = errno;
        ::closedir(handle);
        if (error != 0) return std::unexpected(io_error_from_errno(error));
        return entries;
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      // Links are listed as Other and not followed, and an entry whose lstat fails also stays
      // Other instead of failing the whole listing.
      DirectoryEntry entry{dir / std::string(name), EntryKind::Other};
      if (auto kind = own_kind(entry.path)) entry.kind = *kind;
      entries.push_back(std::move(entry));
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_native_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace morlinex::platform
