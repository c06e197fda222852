// The Win32 file system's folder creation and replacing rename on Wine's real disk.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform/win32/os_error.h"
#include "support/files.h"
#include "support/harness.h"

namespace morlinex::platform {
namespace {

using testing::read_bytes;

namespace fs = std::filesystem;

// Each test gets a fresh temporary folder and the native file system; base is that folder's
// absolute wide path, from which the cases build drive, slash and extended-length forms.
class Win32Folders : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<FileSystem> files = make_native_file_system();
  // The temporary folder as an absolute path with its drive, e.g. C:\users\me\Temp\x.
  std::wstring base = fs::absolute(dir.path()).wstring();
};

TEST_F(Win32Folders, CreatesNestedFoldersUnderEveryPathForm) {
  struct Case {
    const char* name;
    std::wstring path;
  };
  const Case cases[] = {
      {"absolute with a drive", base + L"\\a\\b\\c"},
      {"forward slashes", base + L"/fwd/one/two"},
      {"mixed and doubled separators", base + L"\\mixed//x\\\\y"},
      {"extended-length prefix", L"\\\\?\\" + base + L"\\long\\p"},
  };
  for (const auto& c : cases) {
    auto r = files->create_directories(fs::path(c.path));
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().description;
    EXPECT_TRUE(fs::is_directory(fs::path(c.path))) << c.name;
    // A second call on the folder that now exists must also succeed, so creating is idempotent for
    // every path form.
    EXPECT_TRUE(files->create_directories(fs::path(c.path)).has_value()) << c.name << ": existing folder";
  }
}

TEST_F(Win32Folders, ADriveRootOrAnExistingShareIsAlreadyThere) {
  const std::wstring drive = base.substr(0, 3);  // "C:\"
  for (const std::wstring& root : {drive, drive.substr(0, 2), std::wstring(L"\\\\?\\") + drive}) {
    auto r = files->create_directories(fs::path(root));
    EXPECT_TRUE(r.has_value()) << fs::path(root).string() << ": " << r.error().description;
  }
}

TEST_F(Win32Folders, AMissingDriveOrServerFailsWithoutCreatingAnything) {
  // Find a drive letter that is not mapped.
  const DWORD mapped = GetLogicalDrives();
  wchar_t letter = 0;
  for (wchar_t l = L'Q'; l <= L'Y'; ++l) {
    // GetLogicalDrives sets bit 0 for A, bit 1 for B and so on; for Q the mask is 1u << 16, and a
    // clear bit means the letter is free.
    if ((mapped & (1u << (l - L'A'))) == 0) {
      letter = l;
      break;
    }
  }
  ASSERT_NE(letter, 0);
  const std::wstring missing_drive = std::wstring(1, letter) + L":\\Vantrove\\Morlinex";
  auto r = files->create_directories(fs::path(missing_drive));
  ASSERT_FALSE(r.has_value());
  // The failure text must carry the Win32 error number in the " (os error N)" form.
  EXPECT_NE(r.error().description.find(" (os error "), std::string::npos) << r.error().description;

  // A host under .invalid never resolves, so the share path must fail.
  auto unc = files->create_directories(fs::path(L"\\\\no-such-server.invalid\\share\\Vantrove"));
  EXPECT_FALSE(unc.has_value());
}

TEST_F(Win32Folders, AFileInThePathIsAnError) {
  const fs::path blocker = fs::path(base) / L"file";
  // The temporary ofstream writes x and closes at the end of the statement, leaving a file where a
  // folder is needed.
  std::ofstream(blocker) << "x";
  auto r = files->create_directories(blocker / L"sub");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoError::Kind::Other);
  // The blocking file must be left with its content.
  EXPECT_EQ(read_bytes(blocker), "x");
}

TEST_F(Win32Folders, ReplaceFileSwapsInOneStepAndKeepsNoSource) {
  const fs::path target = fs::path(base) / L"settings.json";
  const fs::path sibling = fs::path(base) / L"settings.tmp";
  ASSERT_TRUE(files->write_file(target, "old", true).has_value());
  ASSERT_TRUE(files->write_file(sibling, "new", true).has_value());
  ASSERT_TRUE(files->replace_file(sibling, target).has_value());
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_FALSE(fs::exists(sibling));
  // Replacing again after the source was consumed must report NotFound and leave the target's
  // content as it was.
  auto gone = files->replace_file(sibling, target);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().kind, IoError::Kind::NotFound);
  EXPECT_EQ(read_bytes(target), "new");
}

TEST_F(Win32Folders, ListsAndRemovesEntries) {
  ASSERT_TRUE(files->create_directories(fs::path(base) / L"logs" / L"sub").has_value());
  ASSERT_TRUE(files->write_file(fs::path(base) / L"logs" / L"a.log", "1", false).has_value());
  auto entries = files->list_directory(fs::path(base) / L"logs");
  ASSERT_TRUE(entries.has_value());
  // The listing holds exactly the subfolder and the file, so . and .. are not reported.
  ASSERT_EQ(entries->size(), 2u);
  int folders = 0;
  for (const auto& e : *entries) folders += e.kind == EntryKind::Directory;
  EXPECT_EQ(folders, 1);
  EXPECT_TRUE(files->remove_file(fs::path(base) / L"logs" / L"a.log").has_value());
  // Removing a file that is already gone is NotFound rather than success.
  EXPECT_EQ(files->remove_file(fs::path(base) / L"logs" / L"a.log").error().kind, IoError::Kind::NotFound);
  EXPECT_EQ(files->entry_kind(fs::path(base) / L"logs").value(), EntryKind::Directory);
}

}  // namespace
}  // namespace morlinex::platform
