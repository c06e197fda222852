// The application-data folder's paths and the replacing file write, on this build's
// real file system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "data_dir/data_dir.h"
#include "platform/platform.h"
#include "platform/sim/environment.h"
#include "support/files.h"
#include "support/harness.h"
#include "text/utf.h"

namespace morlinex {
namespace {

using testing::read_bytes;

namespace fs = std::filesystem;
// Picks which expected column applies: true when this build's native separator is a backslash.
constexpr bool windows_paths = fs::path::preferred_separator == '\\';

// Converts a path to std::string, replacing anything that does not convert, so results compare as
// plain text.
std::string text_of(const fs::path& p) { return text::path_to_text_lossy(p); }

class DataFolderPaths : public ::testing::Test {
 protected:
  // A simulated environment built over the process environment. Tests set or unset APPDATA on it
  // and pass it to the path functions.
  platform::sim::SimEnvironment env{platform::make_process_environment()};
};

// A separator is added only when the base does not already end in the native one. For example,
// "C:\Data\" gets none on Windows, but on POSIX the backslash is ordinary text, so "/" is added:
// "C:\Data\/Vantrove/Morlinex". An empty base gives a relative path, while a single space counts
// as a base and is joined.
TEST_F(DataFolderPaths, JoinWithTheSeparatorUnlessTheBaseIsEmptyOrEndsInOne) {
  struct Case {
    const char* appdata;
    const char* windows_folder;  // "\" joins
    const char* posix_folder;    // "/" joins
  };
  const Case cases[] = {
      {R"(C:\Users\A\AppData\Roaming)", R"(C:\Users\A\AppData\Roaming\Vantrove\Morlinex)",
       R"(C:\Users\A\AppData\Roaming/Vantrove/Morlinex)"},
      {R"(C:\Data\)", R"(C:\Data\Vantrove\Morlinex)", R"(C:\Data\/Vantrove/Morlinex)"},
      {"C:", R"(C:\Vantrove\Morlinex)", "C:/Vantrove/Morlinex"},
      {"/home/a/.config", R"(/home/a/.config\Vantrove\Morlinex)", "/home/a/.config/Vantrove/Morlinex"},
      {"/data/", R"(/data/Vantrove\Morlinex)", "/data/Vantrove/Morlinex"},
      {"", R"(Vantrove\Morlinex)", "Vantrove/Morlinex"},
      {" ", R"( \Vantrove\Morlinex)", " /Vantrove/Morlinex"},
  };
  // settings.json and logs are appended to the folder with the native separator.
  const char sep = windows_paths ? '\\' : '/';
  for (const auto& c : cases) {
    env.set("APPDATA", fs::path(c.appdata));
    const std::string folder = windows_paths ? c.windows_folder : c.posix_folder;
    // Dereferencing the result is valid only because APPDATA is set on every row.
    EXPECT_EQ(text_of(*app_data_dir(env)), folder) << c.appdata;
    EXPECT_EQ(text_of(*settings_path(env)), folder + sep + "settings.json") << c.appdata;
    EXPECT_EQ(text_of(*logs_dir(env)), folder + sep + "logs") << c.appdata;
  }
}

// With APPDATA unset, all three functions return the same Io error with the same message, so the
// derived paths fail exactly as the folder does.
TEST_F(DataFolderPaths, MissingAppdataFailsEveryPathWithIo) {
  env.unset("APPDATA");
  const AppError expected{ErrorCode::Io, "APPDATA environment variable is not set"};
  EXPECT_EQ(app_data_dir(env).error(), expected);
  EXPECT_EQ(settings_path(env).error(), expected);
  EXPECT_EQ(logs_dir(env).error(), expected);
}

// APPDATA is read again on each call rather than kept. Three parent_path steps strip
// settings.json, Morlinex and Vantrove, which leaves "second".
TEST_F(DataFolderPaths, FollowTheVariableOnEveryCall) {
  env.set("APPDATA", "first");
  const fs::path before = *settings_path(env);
  env.set("APPDATA", "second");
  EXPECT_NE(*settings_path(env), before);
  EXPECT_EQ(settings_path(env)->parent_path().parent_path().parent_path(), fs::path("second"));
}

// Only the last extension is replaced ("archive.tar.gz" gives "archive.tar.tmp"). ".profile"
// counts as having no extension, so ".tmp" is appended. A trailing dot is replaced. A target that
// already ends in ".tmp" maps to itself.
TEST(SiblingPath, ReplacesTheExtensionOrAppendsOne) {
  struct Case {
    const char* target;
    const char* sibling;
  };
  const Case cases[] = {
      {"settings.json", "settings.tmp"},
      {"history.json", "history.tmp"},
      {"archive.tar.gz", "archive.tar.tmp"},
      {"noext", "noext.tmp"},
      {".profile", ".profile.tmp"},
      {"name.", "name.tmp"},
      {"dir.d/file", "dir.d/file.tmp"},
      {"settings.tmp", "settings.tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sibling_tmp_path(fs::path(c.target)), fs::path(c.sibling)) << c.target;
  }
}

// Each test gets a fresh temporary folder and the native file system. The target sits two folder
// levels down that do not exist yet.
class ReplacingWrite : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<platform::FileSystem> files = platform::make_native_file_system();
  fs::path target = dir.path() / "Vantrove" / "Morlinex" / "settings.json";
  fs::path sibling = dir.path() / "Vantrove" / "Morlinex" / "settings.tmp";
};

// write_file_atomic creates the missing parent folders and, on success, leaves no temporary
// sibling behind.
TEST_F(ReplacingWrite, CreatesTheFoldersAndLeavesNoSibling) {
  ASSERT_FALSE(fs::exists(target.parent_path()));
  ASSERT_TRUE(write_file_atomic(*files, target, "{\n}").has_value());
  EXPECT_TRUE(fs::is_directory(dir.path() / "Vantrove"));
  EXPECT_EQ(read_bytes(target), "{\n}");
  EXPECT_FALSE(fs::exists(sibling));
}

// A stale sibling is overwritten rather than blocking the write. Shorter content replaces longer
// content completely, and empty content gives a zero-byte file.
TEST_F(ReplacingWrite, ReplacesAnExistingFileAndAStaleSibling) {
  ASSERT_TRUE(write_file_atomic(*files, target, "old content that is longer").has_value());
  {
    std::ofstream stale(sibling, std::ios::binary);
    stale << "left by a failed write";
  }
  ASSERT_TRUE(write_file_atomic(*files, target, "new").has_value());
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_FALSE(fs::exists(sibling));
  ASSERT_TRUE(write_file_atomic(*files, target, "").has_value());
  EXPECT_EQ(fs::file_size(target), 0u);
}

// A folder at the target path makes only the final rename fail. The error text carries " (os error
// N)". The folder's contents survive, and the sibling already holds the complete new content,
// because it is written before the rename.
TEST_F(ReplacingWrite, AFolderAtTheTargetFailsAtTheRenameAndStaysUntouched) {
  fs::create_directories(target);
  {
    std::ofstream inside(target / "keep.txt", std::ios::binary);
    inside << "mine";
  }
  auto r = write_file_atomic(*files, target, "new content");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::Io);
  EXPECT_NE(r.error().message.find(" (os error "), std::string::npos) << r.error().message;
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_bytes(target / "keep.txt"), "mine");
  EXPECT_EQ(read_bytes(sibling), "new content") << "the sibling holds the complete new content";
}

// A folder at the sibling path fails the write before any rename, so the target keeps its old
// content.
TEST_F(ReplacingWrite, AFolderAtTheSiblingFailsBeforeTheTargetIsTouched) {
  ASSERT_TRUE(write_file_atomic(*files, target, "old").has_value());
  fs::create_directories(sibling);
  auto r = write_file_atomic(*files, target, "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::Io);
  EXPECT_EQ(read_bytes(target), "old");
}

// A plain file where the Vantrove folder must be created fails the write with Io and is left as it
// was.
TEST_F(ReplacingWrite, AFileWhereAFolderMustBeFailsWithIo) {
  fs::create_directories(dir.path());
  {
    std::ofstream blocker(dir.path() / "Vantrove", std::ios::binary);
    blocker << "x";
  }
  auto r = write_file_atomic(*files, target, "new");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::Io);
  EXPECT_EQ(read_bytes(dir.path() / "Vantrove"), "x");
}

// ensure_dir creates every missing level and succeeds again when the folder already exists.
TEST_F(ReplacingWrite, EnsureDirAcceptsAnExistingFolderAndCreatesNestedOnes) {
  const fs::path nested = dir.path() / "a" / "b" / "c";
  ASSERT_TRUE(ensure_dir(*files, nested).has_value());
  ASSERT_TRUE(ensure_dir(*files, nested).has_value());
  EXPECT_TRUE(fs::is_directory(nested));
}

// Reading or writing inside a missing folder maps to NotFound through app_error_from_io. The
// message ends with the operating system's own code, which is 3 on Windows and 2 elsewhere.
TEST_F(ReplacingWrite, MissingFolderIsNotFound) {
  const fs::path missing = dir.path() / "no such folder" / "file.json";
  auto read = files->read_file(missing);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(app_error_from_io(read.error()).code, ErrorCode::NotFound);
  auto write = files->write_file(missing, "x", true);
  ASSERT_FALSE(write.has_value());
  const AppError e = app_error_from_io(write.error());
  EXPECT_EQ(e.code, ErrorCode::NotFound);
  EXPECT_TRUE(e.message.ends_with(windows_paths ? " (os error 3)" : " (os error 2)")) << e.message;
}

}  // namespace
}  // namespace morlinex
