#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/harness.h"

namespace morlinex {
namespace {

// Links in the log folder may point anywhere: the reset leaves them and what they reach.
TEST(ResetAllDataOnPosix, LeavesLinksInTheLogFolderAndTheirTargets) {
  testing::CommandHarness h;
  testing::TempDir elsewhere;
  const std::filesystem::path logs = h.data_dir() / "logs";
  std::filesystem::create_directories(logs);
  std::ofstream(elsewhere.path() / "precious.txt") << "keep";
  std::ofstream(logs / "app.log") << "log";
  std::filesystem::create_symlink(elsewhere.path() / "precious.txt", logs / "file-link");
  std::filesystem::create_directory_symlink(elsewhere.path(), logs / "folder-link");

  ASSERT_TRUE(h.call("reset_all_data").ok());
  EXPECT_FALSE(std::filesystem::exists(logs / "app.log"));
  EXPECT_TRUE(std::filesystem::is_symlink(logs / "file-link"));
  EXPECT_TRUE(std::filesystem::is_symlink(logs / "folder-link"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "precious.txt"));
}

}  // namespace
}  // namespace morlinex
