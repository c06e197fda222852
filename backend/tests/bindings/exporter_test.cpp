/*
 * Tests the TypeScript bindings exporter against the real file system. The tests cover where the
 * output path goes, and check that the written file matches what BindingsBuilder renders with
 * typed errors, even over an older, longer file. They also check the report when the path cannot
 * be written, and that a hook adding a u64 field stops the export before any file exists. Finally,
 * run_exporter must end the process with that same report.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "bindings/builder.h"
#include "bindings/exporter.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace morlinex::bindings {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

// The hook that only tests use: one more type, with a field no TypeScript number holds.
void add_wide_record(TypeCollection& types) {
  // Passed as the second member of the exporter options, so the hook adds a type whose refusal
  // message names WideRecord.count.
  types.define("tests::hooks", "WideRecord", [](TypeCollection&) {
    return record({}, rename_all(RenameRule::CamelCase), {field("count", primitive(Primitive::U64))});
  });
}

std::string read_text(const std::filesystem::path& path) {
  // Binary mode keeps newline bytes unchanged, so the text compares byte for byte with the
  // rendered bindings.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string application_bindings() {
  BindingsBuilder builder(application_commands());
  // If rendering fails, the EXPECT reports the error and an empty string comes back, so the later
  // comparisons fail instead of throwing.
  auto text = builder.typed_errors(true).render();
  EXPECT_TRUE(text.has_value()) << text.error();
  return text.value_or("");
}

TEST(BindingsExporter, PutsTheFileInTheSrcFolderBesideTheProjectFolder) {
  const std::filesystem::path project = std::filesystem::path("work") / "morlinex" / "backend";
  // Built from preferred_separator so the expectation holds on every platform, for example
  // "work\morlinex\backend\..\src\bindings.ts" on Windows.
  const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
  const std::string path = bindings_output_path(project).string();
  EXPECT_EQ(path, project.string() + sep + ".." + sep + "src" + sep + "bindings.ts");
}

TEST(BindingsExporter, WritesTheApplicationsBindingsCreatingFoldersAndReplacingOlderFiles) {
  const TempDir dir;
  auto files = platform::make_native_file_system();
  const std::filesystem::path output = dir.path() / "front" / "src" / "bindings.ts";
  const std::string expected = application_bindings();
  ASSERT_THAT(expected, HasSubstr("export type AudioFrame"));

  ASSERT_TRUE(export_bindings({output, {}}, *files).has_value());
  EXPECT_EQ(read_text(output), expected);

  // Twice the expected size of filler, so an export that failed to truncate would leave trailing x
  // bytes and the comparison below would fail.
  write_text(output, std::string(expected.size() * 2, 'x'));
  ASSERT_TRUE(export_bindings({output, {}}, *files).has_value());
  EXPECT_EQ(read_text(output), expected);
}

TEST(BindingsExporter, ReportsWhyTheFileCannotBeWritten) {
  const TempDir dir;
  auto files = platform::make_native_file_system();
  const std::filesystem::path output = dir.path() / "src" / "bindings.ts";
  // Makes bindings.ts itself a folder that holds a child, so opening it as a file fails.
  std::filesystem::create_directories(output / "in-the-way");
  auto exported = export_bindings({output, {}}, *files);
  ASSERT_FALSE(exported.has_value());
  EXPECT_THAT(exported.error(), HasSubstr("cannot write "));
  EXPECT_THAT(exported.error(), HasSubstr("bindings.ts: "));
  EXPECT_THAT(exported.error(), HasSubstr("(os error "));
}

TEST(BindingsExporter, RefusesATypeWithA64BitFieldAndWritesNothing) {
  const TempDir dir;
  auto files = platform::make_native_file_system();
  const std::filesystem::path output = dir.path() / "src" / "bindings.ts";
  auto exported = export_bindings({output, &add_wide_record}, *files);
  ASSERT_FALSE(exported.has_value());
  EXPECT_EQ(exported.error(),
            "WideRecord.count has type u64: 64-bit, 128-bit and pointer-size integers do not fit a TypeScript number "
            "and are not exported");
  // The refusal comes before any write, so not even the src folder's file appears.
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(BindingsExporterDeathTest, EndsTheProcessWithTheReportWhenTheExportFails) {
  const TempDir dir;
  const std::filesystem::path output = dir.path() / "src" / "bindings.ts";
  // The dot is escaped because EXPECT_DEATH matches a regular expression.
  EXPECT_DEATH(run_exporter({output, &add_wide_record}),
               "failed to export TypeScript bindings: WideRecord\\.count has type u64");
  EXPECT_FALSE(std::filesystem::exists(output));

  std::filesystem::create_directories(output / "in-the-way");
  EXPECT_DEATH(run_exporter({output, {}}), "failed to export TypeScript bindings: cannot write ");
}

}  // namespace
}  // namespace morlinex::bindings
