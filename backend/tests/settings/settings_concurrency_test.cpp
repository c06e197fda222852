// save_settings and get_settings delivered on several threads at once, as the host does.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "json/read.h"
#include "settings/settings.h"
#include "support/files.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

namespace fs = std::filesystem;

// Passes everything to the real file system, but holds writes of settings.tmp at a gate
// and records how many were under way at once.
class GatedFileSystem final : public platform::FileSystem {
 public:
  // Takes ownership of the file system it wraps and forwards every operation to it.
  explicit GatedFileSystem(std::unique_ptr<platform::FileSystem> inner) : inner_(std::move(inner)) {}

  // Writes of settings.tmp that arrive after this wait at the gate until open_gate.
  void close_gate() {
    std::scoped_lock lock(mutex_);
    open_ = false;
  }
  // Notifies after the lock is released, waking every held writer and any wait_for_arrivals
  // caller.
  void open_gate() {
    {
      std::scoped_lock lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  /// Waits until `count` writes have reached the gate in total.
  bool wait_for_arrivals(int count, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return arrivals_ >= count; });
  }
  int most_at_once() const {
    std::scoped_lock lock(mutex_);
    return most_at_once_;
  }

  // Only settings.tmp writes are counted and held. active_ rises on arrival and falls only after
  // the real write, so most_at_once_ is the most writers between arrival and completion at one
  // time; serialized saves keep it at 1 however many are queued.
  platform::IoResult<void> do_write_file(const fs::path& path, std::string_view bytes, bool durable) override {
    if (path.filename() != "settings.tmp") return inner_->write_file(path, bytes, durable);
    {
      std::unique_lock lock(mutex_);
      ++arrivals_;
      most_at_once_ = std::max(most_at_once_, ++active_);
      // Wakes wait_for_arrivals so it sees the new arrival count.
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
    }
    // The real write runs outside the lock, so two unserialized writers could overlap here and be
    // counted.
    auto r = inner_->write_file(path, bytes, durable);
    std::scoped_lock lock(mutex_);
    --active_;
    return r;
  }
  platform::IoResult<void> do_create_directories(const fs::path& dir) override {
    return inner_->create_directories(dir);
  }
  platform::IoResult<platform::EntryKind> do_entry_kind(const fs::path& path) override {
    return inner_->entry_kind(path);
  }
  platform::IoResult<void> do_replace_file(const fs::path& from, const fs::path& to) override {
    return inner_->replace_file(from, to);
  }
  platform::IoResult<void> do_remove_file(const fs::path& path) override { return inner_->remove_file(path); }
  platform::IoResult<std::string> do_read_file(const fs::path& path) override { return inner_->read_file(path); }
  platform::IoResult<std::vector<platform::DirectoryEntry>> do_list_directory(const fs::path& dir) override {
    return inner_->list_directory(dir);
  }

 private:
  std::unique_ptr<platform::FileSystem> inner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // The gate starts open, so writes pass until a test closes it.
  bool open_ = true;
  int arrivals_ = 0;
  int active_ = 0;
  int most_at_once_ = 0;
};

class ConcurrentSettings : public ::testing::Test {
 protected:
  // Swaps the platform's file system for the wrapper holding the original; gate is a non-owning
  // pointer into the object the platform now owns.
  void SetUp() override {
    auto& files = h.machine().platform().files;
    auto gated = std::make_unique<GatedFileSystem>(std::move(files));
    gate = gated.get();
    files = std::move(gated);
  }
  // Opens the gate so any writer still held can finish; a std::async future's destructor would
  // otherwise wait on it forever.
  void TearDown() override { gate->open_gate(); }

  CommandHarness h;
  GatedFileSystem* gate = nullptr;
};

// Bounds each wait, so a deadlock turns into a failed assertion rather than a stuck test run.
constexpr auto deadlock_limit = std::chrono::seconds(30);

// The writer is held in the middle of writing settings.tmp, and get_settings must still answer,
// with the old default theme.
TEST_F(ConcurrentSettings, GetSettingsAnswersWhileAWriterIsWritingTheFile) {
  gate->close_gate();
  auto writer = std::async(std::launch::async, [&] {
    return h.call("save_settings", R"({"settings": {"theme": "light"}})");
  });
  ASSERT_TRUE(gate->wait_for_arrivals(1, deadlock_limit));

  auto reader = std::async(std::launch::async, [&] { return h.call("get_settings"); });
  ASSERT_EQ(reader.wait_for(deadlock_limit), std::future_status::ready) << "get_settings waited for the writer";
  EXPECT_EQ(reader.get().value.find("theme")->as_string(), "dark") << "memory changes only after the file is written";

  gate->open_gate();
  ASSERT_EQ(writer.wait_for(deadlock_limit), std::future_status::ready);
  EXPECT_TRUE(writer.get().ok());
  EXPECT_EQ(h.call("get_settings").value.find("theme")->as_string(), "light");
}

// Three saves start with the gate closed; opening it after the first arrival lets the rest race,
// and a peak of 1 shows they took turns at the file.
TEST_F(ConcurrentSettings, WritersTakeTurnsAtTheFile) {
  gate->close_gate();
  std::vector<std::future<Reply>> writers;
  for (const char* theme : {"light", "dark", "light"}) {
    writers.push_back(std::async(std::launch::async, [&, theme] {
      return h.call("save_settings", std::string(R"({"settings": {"theme": ")") + theme + "\"}}");
    }));
  }
  ASSERT_TRUE(gate->wait_for_arrivals(1, deadlock_limit));
  gate->open_gate();
  for (auto& w : writers) {
    ASSERT_EQ(w.wait_for(deadlock_limit), std::future_status::ready);
    EXPECT_TRUE(w.get().ok());
  }
  EXPECT_EQ(gate->most_at_once(), 1) << "two writers shared settings.tmp";
}

TEST_F(ConcurrentSettings, FileMemoryAndEntryAgreeAfterManyOverlappingSaves) {
  // Records that differ in every field, all valid.
  const std::vector<std::string> records = {
      R"({"theme": "light", "stickTrail": false, "pollingWindowSecs": 1, "fftSize": 2048, "defaultBenchDurationSecs": 15, "gpuTempLimitC": 70, "startWithWindows": true})",
      R"({"theme": "dark", "stickTrail": true, "pollingWindowSecs": 5, "fftSize": 8192, "defaultBenchDurationSecs": 300, "gpuTempLimitC": 100, "startWithWindows": false})",
      R"({"theme": "light", "stickTrail": true, "pollingWindowSecs": 2, "fftSize": 4096, "defaultBenchDurationSecs": 0, "gpuTempLimitC": 85, "startWithWindows": true})",
      R"({"theme": "dark", "stickTrail": false, "pollingWindowSecs": 1, "fftSize": 8192, "defaultBenchDurationSecs": 60, "gpuTempLimitC": 77, "startWithWindows": false})",
  };
  // Every compact reply get_settings may legally give: the four records as parsed, plus the
  // defaults seen before the first save lands.
  std::set<std::string> known;  // compact replies of every record that may be stored
  for (const auto& r : records) known.insert(json::to_json_text(*json::read_document(r, read_settings)).json);
  known.insert(json::to_json_text(Settings{}).json);

  constexpr int writers = 4;
  constexpr int saves_each = 15;
  std::atomic<bool> writing{true};
  std::atomic<int> bad_reads{0};
  std::atomic<int> failed_saves{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < writers; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < saves_each; ++k) {
        // Thread t's k-th save uses record (t + k) % 4, e.g. thread 2 saves records 2, 3, 0, 1 in
        // turn, so the threads always write different records at once.
        const std::string& record = records[static_cast<std::size_t>(t + k) % records.size()];
        if (!h.call("save_settings", R"({"settings": )" + record + "}").ok()) ++failed_saves;
      }
    });
  }
  std::thread reader([&] {
    // Any reply outside known, such as a blend of two records, counts as a bad read.
    while (writing) {
      if (!known.contains(h.call("get_settings").text)) ++bad_reads;
    }
  });
  for (auto& t : threads) t.join();
  // Cleared only after every writer has joined, so the reader covers the whole writing period.
  writing = false;
  reader.join();

  EXPECT_EQ(failed_saves, 0);
  EXPECT_EQ(bad_reads, 0) << "get_settings showed a record nobody saved";
  const std::string in_memory = h.call("get_settings").text;
  auto on_disk = json::read_document(read_bytes(h.data_dir() / "settings.json"), read_settings);
  ASSERT_TRUE(on_disk.has_value()) << "settings.json is corrupt";
  EXPECT_EQ(json::to_json_text(*on_disk).json, in_memory) << "file and memory disagree";
  // The autostart entry must follow the same record that ended up in the file.
  EXPECT_EQ(h.machine().autostart().enabled, on_disk->start_with_windows) << "the entry follows another record";
  EXPECT_FALSE(fs::exists(h.data_dir() / "settings.tmp"));
}

}  // namespace
}  // namespace morlinex::testing
