// The reader against a public conformance suite: every document that must be accepted
// is, every one that must be refused is, and the rest never crash the reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/parse.h"

namespace morlinex::json {
namespace {

std::filesystem::path suite_dir() {
  return std::filesystem::path(MORLINEX_TESTDATA_DIR) / "json-test-suite" / "test_parsing";
}

struct SuiteFile {
  std::string name;
  std::string bytes;
};

// Gathers every file whose name starts with the verdict letter and an underscore, read as raw
// bytes and sorted by name so failures report in a stable order. A missing or unreadable directory
// sets ec and yields an empty list instead of throwing.
std::vector<SuiteFile> suite_files(char verdict) {
  std::vector<SuiteFile> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(suite_dir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 2 || name[0] != verdict || name[1] != '_') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files.push_back({name, bytes.str()});
  }
  std::sort(files.begin(), files.end(), [](const SuiteFile& a, const SuiteFile& b) { return a.name < b.name; });
  return files;
}

class ConformanceSuite : public ::testing::Test {
 protected:
  // Every test is skipped, not failed, when the suite's directory is absent. The empty-list
  // assertions below therefore fire only when the directory exists but holds no files of that
  // verdict.
  void SetUp() override {
    if (!std::filesystem::is_directory(suite_dir())) {
      GTEST_SKIP() << "JSON conformance suite not found at " << suite_dir().string()
                   << " (the shared test data is not beside this checkout)";
    }
  }
};

TEST_F(ConformanceSuite, AcceptsEveryValidDocument) {
  const auto files = suite_files('y');
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    auto doc = parse(f.bytes);
    EXPECT_TRUE(doc.has_value()) << f.name << ": " << (doc ? "" : doc.error().text());
  }
}

TEST_F(ConformanceSuite, RefusesEveryInvalidDocument) {
  const auto files = suite_files('n');
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    auto doc = parse(f.bytes);
    EXPECT_FALSE(doc.has_value()) << f.name << " was accepted";
    if (!doc) {
      EXPECT_GE(doc.error().position.line, 1u) << f.name << ": " << doc.error().text();
    }
  }
}

// Documents with the i prefix may go either way. Accepting is fine, but a refusal must carry a
// non-empty message.
TEST_F(ConformanceSuite, ImplementationDefinedDocumentsGiveAValueOrAnError) {
  const auto files = suite_files('i');
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    auto doc = parse(f.bytes);
    if (!doc) {
      EXPECT_FALSE(doc.error().message.empty()) << f.name;
    }
  }
}

}  // namespace
}  // namespace morlinex::json
