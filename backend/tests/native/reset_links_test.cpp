#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/sim/processes.h"
#include "support/files.h"
#include "support/harness.h"

namespace morlinex {
namespace {

namespace fs = std::filesystem;

// Links in the log folder may point anywhere: the reset leaves them and what they reach.
TEST(ResetAllDataOnPosix, LeavesLinksInTheLogFolderAndTheirTargets) {
  testing::CommandHarness h;
  testing::TempDir elsewhere;
  const fs::path logs = h.data_dir() / "logs";
  fs::create_directories(logs);
  std::ofstream(elsewhere.path() / "precious.txt") << "keep";
  std::ofstream(logs / "app.log") << "log";
  fs::create_symlink(elsewhere.path() / "precious.txt", logs / "file-link");
  fs::create_directory_symlink(elsewhere.path(), logs / "folder-link");

  ASSERT_TRUE(h.call("reset_all_data").ok());
  EXPECT_FALSE(fs::exists(logs / "app.log"));
  EXPECT_TRUE(fs::is_symlink(logs / "file-link"));
  EXPECT_TRUE(fs::is_symlink(logs / "folder-link"));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "precious.txt"));
}

// A link whose target is gone names nothing: the data folder's files and folders are
// looked at through their links, as they would be opened.
class DanglingLinks : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(h.data_dir()); }

  /// Makes `name` in the data folder a link to a place that does not exist.
  fs::path dangle(const char* name) {
    const fs::path link = h.data_dir() / name;
    fs::create_symlink(gone.path() / "vanished", link);
    return link;
  }

  testing::CommandHarness h;
  testing::TempDir gone;
};

TEST_F(DanglingLinks, ALogFolderLinkIsSkippedByTheReset) {
  const fs::path logs = dangle("logs");
  ASSERT_TRUE(h.call("save_settings", R"({"settings":{"theme":"light"}})").ok());
  testing::write_bytes(h.data_dir() / "history.json", "[]");

  const testing::Reply r = h.call("reset_all_data");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(h.state().settings_copy(), Settings{}) << "memory holds the defaults";
  EXPECT_NE(testing::read_bytes(h.data_dir() / "settings.json").find("\"theme\": \"dark\""), std::string::npos);
  EXPECT_FALSE(fs::exists(h.data_dir() / "history.json"));
  EXPECT_TRUE(fs::is_symlink(logs)) << "the link itself is left alone";
}

TEST_F(DanglingLinks, ALogFolderLinkIsNoFolderToOpen) {
  dangle("logs");
  const testing::Reply r = h.call("open_logs_folder");
  EXPECT_EQ(r.error_code(), "IO") << r.text;
  EXPECT_EQ(r.error_message(), "File exists (os error 17)");
  EXPECT_TRUE(h.machine().processes().launches().empty()) << "Explorer is not started";
}

TEST_F(DanglingLinks, AHistoryFileLinkReadsAsAnEmptyHistory) {
  dangle("history.json");
  const testing::Reply listed = h.call("history_list");
  ASSERT_TRUE(listed.ok()) << listed.text;
  EXPECT_EQ(listed.text, "[]");
  for (const char* command : {"history_export_json", "history_export_csv", "history_export_html"}) {
    const fs::path out = gone.path() / command;
    const testing::Reply exported = h.call(command, R"({"ids":[],"path":")" + out.string() + R"("})");
    EXPECT_TRUE(exported.ok()) << command << ": " << exported.text;
    EXPECT_TRUE(fs::is_regular_file(out)) << command;
  }
}

}  // namespace
}  // namespace morlinex
