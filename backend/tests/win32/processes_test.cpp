// The Win32 process launcher against Windows itself (run under Wine).

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/win32/os_error.h"
#include "platform/win32/processes.h"
#include "platform/windows_command_line.h"
#include "support/command_line_cases.h"
#include "support/harness.h"

namespace morlinex::platform {
namespace {

// Parses a command line with the system's own splitter, CommandLineToArgvW, so the tests check
// against how Windows reads it rather than against our own parser; the returned array is one
// allocation, which is why a single LocalFree releases all of it.
std::vector<std::string> split_by_windows(const std::string& command_line) {
  int count = 0;
  LPWSTR* parts = CommandLineToArgvW(win32::widen(command_line).c_str(), &count);
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) out.push_back(win32::narrow(parts[k]));
  LocalFree(parts);
  return out;
}

// Round trip: each case argument is joined with windows_command_line and split again by Windows,
// and must come back unchanged behind the program. The program path contains blanks, so the
// quoting of the first element is checked too.
TEST(Win32CommandLine, WindowsSplitsItBackIntoTheSameArguments) {
  std::vector<std::string> arguments;
  for (const auto& c : testing::command_line_cases()) arguments.push_back(c.argument);
  const std::string program = "C:\\Program Files\\Some App\\app.exe";
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(split_by_windows(windows_command_line(program, arguments)), expected);
}

TEST(Win32Processes, FindsProgramsOnlyInTheSystemFolders) {
  // The name is given without an extension and must still resolve, here to cmd.exe.
  auto cmd = win32::resolve_program("cmd");
  ASSERT_TRUE(cmd.has_value()) << cmd.error().description;
  EXPECT_TRUE(std::filesystem::exists(*cmd));
  EXPECT_EQ(cmd->filename(), "cmd.exe");
  auto explorer = win32::resolve_program("explorer.exe");
  ASSERT_TRUE(explorer.has_value()) << explorer.error().description;
  EXPECT_TRUE(std::filesystem::exists(*explorer));

  // A program of that name in the current folder is not taken.
  testing::TempDir dir;
  // A copy of cmd under a name that exists nowhere else is placed in a temporary folder, and that
  // folder is made the current one. Resolving that name must still fail with NotFound, and the
  // description must carry system code 2.
  std::filesystem::copy_file(*cmd, dir.path() / "morlinex-planted.exe");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto planted = win32::resolve_program("morlinex-planted");
  // The previous folder is restored before any ASSERT, because a failed ASSERT returns early and
  // would otherwise leave the process inside the folder that TempDir removes.
  std::filesystem::current_path(previous);
  ASSERT_FALSE(planted.has_value());
  EXPECT_EQ(planted.error().kind, IoError::Kind::NotFound);
  EXPECT_NE(planted.error().description.find("(os error 2)"), std::string::npos) << planted.error().description;
}

TEST(Win32Processes, StartsAProgramWhoseArgumentsKeepTheirBlanks) {
  testing::TempDir dir;
  const std::filesystem::path made = dir.path() / "a folder with blanks" / "and more";
  auto processes = win32::make_processes();
  // The path with blanks is passed as one argument. If it were split at the blanks, mkdir would
  // create other folders and `made` would never appear.
  const std::vector<std::string> arguments = {"/C", "mkdir", win32::narrow(made.wstring())};
  ASSERT_TRUE(processes->start("cmd", arguments).has_value());
  // Not waited for: the folder appears once the interpreter has run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::is_directory(made) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(std::filesystem::is_directory(made));
}

TEST(Win32Processes, AStartedProgramDoesNotWriteToOurStandardOutput) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const HANDLE our_output = GetStdHandle(STD_OUTPUT_HANDLE);
  // Our standard output handle points at the pipe while start runs, so a child that took over the
  // parent's standard handles would write "morlinex-leaked" into it.
  SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  auto processes = win32::make_processes();
  const std::vector<std::string> arguments = {"/C", "echo", "morlinex-leaked"};
  const auto started = processes->start("cmd", arguments);
  // The original handle is restored and our write end is closed before any ASSERT. After that,
  // only a copy held by the child can keep the pipe open.
  SetStdHandle(STD_OUTPUT_HANDLE, our_output);
  CloseHandle(write_end);
  ASSERT_TRUE(started.has_value()) << started.error().description;

  // Once our end is closed, only a child that was handed the pipe can keep it open or
  // write into it: the read ends at once, with nothing.
  std::string received;
  char buffer[256];
  DWORD count = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0) received.append(buffer, count);
  CloseHandle(read_end);
  EXPECT_EQ(received, "");
}

TEST(Win32Processes, AProgramThatDoesNotExistIsReportedInTheSystemsWords) {
  auto processes = win32::make_processes();
  auto started = processes->start("morlinex-no-such-program", {});
  ASSERT_FALSE(started.has_value());
  // The expected text is the system's own message for ERROR_FILE_NOT_FOUND, followed by the code
  // in the form " (os error 2)".
  EXPECT_EQ(started.error().description, win32::system_message(ERROR_FILE_NOT_FOUND) + " (os error 2)");
}

}  // namespace
}  // namespace morlinex::platform
