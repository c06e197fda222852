// Paths that the system's calls would read short: one holding a NUL names, up to the
// NUL, another file, so it is refused before anything is opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "json/write.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/harness.h"
#include "text/utf.h"

namespace morlinex::testing {
namespace {

namespace fs = std::filesystem;

/// `base` followed by a NUL and more: what the system would see is `base` alone.
fs::path with_nul(const fs::path& base) {
  // Built on the native string type so the NUL stays inside the path as a real character; the
  // result is keep.json, a NUL, then "-other", which a C-string system call would cut back to
  // keep.json itself.
  fs::path::string_type native = base.native();
  native.push_back(fs::path::value_type{});
  native += fs::path("-other").native();
  return fs::path(std::move(native));
}

// Used to prove that no operation left a stray file or folder beside keep.json.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(FileSystemPaths, APathHoldingANulIsRefusedByEveryOperation) {
  TempDir dir;
  const fs::path keep = dir.path() / "keep.json";
  write_bytes(keep, "precious");
  const fs::path folder = dir.path() / "folder";
  auto files = platform::make_native_file_system();

  struct Case {
    const char* operation;
    std::function<platform::IoResult<void>()> run;
  };
  // Reduces the operations that return a value to IoResult<void>, keeping only a possible error,
  // so every case is checked alike.
  const auto discard = [](auto r) -> platform::IoResult<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // replace_file is tried with the NUL on either side; both point at keep.json, which must
  // survive.
  const Case cases[] = {
      {"write_file", [&] { return files->write_file(with_nul(keep), "[]", false); }},
      {"write_file durable", [&] { return files->write_file(with_nul(keep), "[]", true); }},
      {"read_file", [&] { return discard(files->read_file(with_nul(keep))); }},
      {"entry_kind", [&] { return discard(files->entry_kind(with_nul(keep))); }},
      {"remove_file", [&] { return files->remove_file(with_nul(keep)); }},
      {"replace_file from", [&] { return files->replace_file(with_nul(keep), dir.path() / "moved.json"); }},
      {"replace_file onto", [&] { return files->replace_file(dir.path() / "keep.json", with_nul(keep)); }},
      {"create_directories", [&] { return files->create_directories(with_nul(folder)); }},
      {"list_directory", [&] { return discard(files->list_directory(with_nul(dir.path()))); }},
  };
  // After each refusal keep.json still holds its bytes and is the folder's only entry, so the
  // cut-short path never reached the file system.
  for (const Case& c : cases) {
    const auto r = c.run();
    ASSERT_FALSE(r.has_value()) << c.operation;
    EXPECT_EQ(r.error().kind, IoError::Kind::Other) << c.operation;
    EXPECT_EQ(r.error().description, "path contains a NUL character") << c.operation;
    EXPECT_EQ(read_bytes(keep), "precious") << c.operation;
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"keep.json"}) << c.operation;
  }
}

TEST(ExportPaths, ANulInTheChosenPathIsAnIoErrorAndTouchesNothing) {
  CommandHarness h;
  {
    // The recording is shared state, so it is set under its lock; it gives the two recording
    // exports something to write.
    std::scoped_lock lock(h.state().recording.lock);
    h.state().recording.recording = audio::recorder::Recording{{0.25f, -0.25f, 0.5f, -0.5f}, 48000, 2};
  }
  TempDir dir;
  struct Case {
    const char* command;
    const char* kept;
    const char* ids;  // the history exports' selection, none for the recording's
  };
  const Case cases[] = {
      {"history_export_json", "keep.json", "[]"}, {"history_export_csv", "keep.csv", "[]"},
      {"history_export_html", "keep.html", "[]"}, {"export_recording_wav", "keep.wav", nullptr},
      {"export_recording_flac", "keep.flac", nullptr},
  };
  // Every target is pre-filled, so a write through the cut-short path would show as changed bytes.
  for (const Case& c : cases) write_bytes(dir.path() / c.kept, "precious");
  for (const Case& c : cases) {
    json::Writer w;
    w.begin_object();
    if (c.ids != nullptr) {
      w.key("ids");
      w.raw(c.ids);
    }
    w.key("path");
    w.string(text::path_to_text_lossy(with_nul(dir.path() / c.kept)));
    w.end_object();
    const std::string args = w.take();
    ASSERT_NE(args.find("\\u0000-other"), std::string::npos) << args;

    const Reply r = h.call(c.command, args);
    EXPECT_EQ(r.error_code(), "IO") << c.command << ": " << r.text;
    EXPECT_EQ(r.error_message(), "path contains a NUL character") << c.command;
    EXPECT_EQ(read_bytes(dir.path() / c.kept), "precious") << c.command;
  }
  // Only the five pre-filled files may exist afterwards.
  EXPECT_EQ(names_in(dir.path()).size(), std::size(cases)) << "nothing was created beside them";
}

}  // namespace
}  // namespace morlinex::testing
