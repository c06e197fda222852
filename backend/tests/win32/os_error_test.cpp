// Win32 error numbers in the system's own words, as FormatMessageW gives them.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "data_dir/data_dir.h"
#include "platform/platform.h"
#include "platform/win32/os_error.h"
#include "support/harness.h"

namespace morlinex::platform::win32 {
namespace {

// The system's text, fetched here on its own so the product's formatting is checked
// against FormatMessageW rather than against itself.
std::wstring format_message(DWORD error) {
  // FormatMessageW returns the number of characters written and 0 on failure, so an unknown code
  // gives an empty text; trailing spaces and the line break the system adds are stripped.
  wchar_t buffer[1024] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                                 1024, nullptr);
  std::wstring text(buffer, n);
  while (!text.empty() && iswspace(text.back())) text.pop_back();
  return text;
}

// Expects io_error_from_win32 to give the system text, one space and "(os error N)" with the
// decimal number, and among these codes to map only the two not-found errors to NotFound.
TEST(Win32OsError, SystemTextWithoutTrailingWhiteSpaceThenTheNumber) {
  struct Case {
    DWORD error;
    IoError::Kind kind;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, IoError::Kind::NotFound},
      {ERROR_PATH_NOT_FOUND, IoError::Kind::NotFound},
      {ERROR_ACCESS_DENIED, IoError::Kind::Other},
      {ERROR_ALREADY_EXISTS, IoError::Kind::Other},
      {ERROR_SHARING_VIOLATION, IoError::Kind::Other},
  };
  for (const auto& c : cases) {
    const IoError e = io_error_from_win32(c.error);
    const std::wstring system = format_message(c.error);
    ASSERT_FALSE(system.empty()) << c.error;
    EXPECT_EQ(e.description, narrow(system) + " (os error " + std::to_string(c.error) + ")");
    EXPECT_EQ(e.kind, c.kind) << c.error;
    EXPECT_EQ(e.description.find('\r'), std::string::npos);
    EXPECT_EQ(e.description.find('\n'), std::string::npos);
  }
}

// Writing into a folder that does not exist fails with ERROR_PATH_NOT_FOUND, which
// app_error_from_io turns into ErrorCode::NotFound; reading a missing file fails with
// ERROR_FILE_NOT_FOUND.
TEST(Win32OsError, AMissingFolderIsNotFoundWithTheTextOfError3) {
  testing::TempDir dir;
  auto files = make_native_file_system();
  const auto missing = dir.path() / "no such folder" / "settings.tmp";
  auto r = files->write_file(missing, "x", true);
  ASSERT_FALSE(r.has_value());
  const AppError e = app_error_from_io(r.error());
  EXPECT_EQ(e.code, ErrorCode::NotFound);
  EXPECT_EQ(e.message, narrow(format_message(ERROR_PATH_NOT_FOUND)) + " (os error 3)");

  auto read = files->read_file(dir.path() / "missing.json");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(app_error_from_io(read.error()).message, narrow(format_message(ERROR_FILE_NOT_FOUND)) + " (os error 2)");
}

// With a folder at the target, write_file_atomic must fail with the access-denied text as an Io
// error, and the folder must still be there.
TEST(Win32OsError, AFolderAtTheTargetIsRefusedByTheRename) {
  testing::TempDir dir;
  auto files = make_native_file_system();
  const auto target = dir.path() / "settings.json";
  std::filesystem::create_directories(target);
  auto r = write_file_atomic(*files, target, "{}");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::Io);
  EXPECT_EQ(r.error().message, narrow(format_message(ERROR_ACCESS_DENIED)) + " (os error 5)");
  EXPECT_TRUE(std::filesystem::is_directory(target));
}

}  // namespace
}  // namespace morlinex::platform::win32
