// A process killed (SIGKILL) at random moments while it saves history and settings in a
// loop: after every kill each file must hold one complete document, the old or the new,
// never nothing and never a torn mix.

#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "data_dir/data_dir.h"
#include "history/store.h"
#include "platform/sim/machine.h"
#include "settings/settings.h"
#include "support/harness.h"

namespace morlinex {
namespace {

// Gives nullopt when the file cannot be opened, so a missing file is told apart from an empty one.
std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Theme alternates with k, and the FFT size cycles through the allowed sizes, so consecutive saves
// write different settings.
Settings settings_for(unsigned k) {
  Settings s;
  s.theme = k % 2 == 0 ? Theme::Dark : Theme::Light;
  s.fft_size = allowed_fft_sizes[k % allowed_fft_sizes.size()];
  return s;
}

history::NewHistoryEntry entry_for(unsigned k) {
  history::NewHistoryEntry e;
  e.tester = history::TesterKind::Microphone;
  e.device_label = "save " + std::to_string(k);
  e.summary = {{"Level", static_cast<double>(k), "dBFS"}};
  // A 512-character payload of one letter, chosen by k % 26, so successive entries differ in their
  // content.
  e.payload = json::Value::string(std::string(512, static_cast<char>('a' + k % 26)));
  return e;
}

/// Saves both files over and over; says so on `ready` once the first pair is written.
[[noreturn]] void save_forever(const std::filesystem::path& appdata, int ready) {
  // The child builds its own simulated machine with APPDATA set to the test directory, so its
  // files land where the parent reads them.
  auto machine = platform::sim::Machine::standard();
  machine->environment().set("APPDATA", appdata);
  history::IdGenerator ids;
  for (unsigned k = 0;; ++k) {
    // Exit codes 3, 4 and 5 name the step that failed; the parent's WIFSIGNALED check prints them
    // if the child ends on its own.
    if (!history::save_new_entry(machine->platform(), ids, entry_for(k))) _exit(3);
    if (!persist_settings(machine->platform(), settings_for(k))) _exit(4);
    if (k == 0 && ::write(ready, "!", 1) != 1) _exit(5);
  }
}

/// Waits until the saver has written once, so every kill lands while it is saving.
bool saver_started(int ready) {
  // Waits up to 60 s for the one byte written after the first pair of saves.
  pollfd p{ready, POLLIN, 0};
  char c = 0;
  return ::poll(&p, 1, 60'000) == 1 && ::read(ready, &c, 1) == 1;
}

TEST(KilledWhileSaving, HistoryAndSettingsAreAlwaysOneWholeDocument) {
  testing::TempDir appdata;
  const std::filesystem::path data = appdata.path() / "Vantrove" / "Morlinex";
  std::mt19937 random(12345);
  std::size_t entries_before = 0;
  int rounds_with_progress = 0;
  constexpr int rounds = 80;

  for (int round = 0; round < rounds; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // save_forever never returns, so the child does not run the rest of the test.
    if (child == 0) save_forever(appdata.path(), ready[1]);
    ::close(ready[1]);
    const bool started = saver_started(ready[0]);
    ::close(ready[0]);
    // A random delay of up to 20 ms lets the kill land at a different point of the save loop in
    // each round.
    if (started) std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself with " << WEXITSTATUS(status);
    ASSERT_TRUE(started) << "the saver never finished its first save";

    const auto history_text = read_bytes(data / "history.json");
    ASSERT_TRUE(history_text.has_value()) << "history.json is missing after round " << round;
    auto entries = history::parse_history_list(*history_text);
    ASSERT_TRUE(entries.has_value()) << "round " << round << ": " << entries.error().text();
    // Serialising the parsed list again must reproduce the file byte for byte, which rules out any
    // truncated or mixed content.
    ASSERT_EQ(history::serialize_history_pretty(*entries), *history_text) << "round " << round;
    ASSERT_GE(entries->size(), entries_before) << "saved results were lost in round " << round;
    if (entries->size() > entries_before) ++rounds_with_progress;
    entries_before = entries->size();

    const auto settings_text = read_bytes(data / "settings.json");
    ASSERT_TRUE(settings_text.has_value()) << "settings.json is missing after round " << round;
    auto settings = json::read_document(*settings_text, read_settings);
    ASSERT_TRUE(settings.has_value()) << "round " << round << ": " << settings.error().text();
    // The settings file must equal the pretty serialisation of what was read from it, byte for
    // byte.
    ASSERT_EQ(json::to_json_text(*settings, json::Writer::Style::Pretty).json, *settings_text);
    ASSERT_TRUE(validate_settings(*settings).has_value());
  }
  EXPECT_EQ(rounds_with_progress, rounds);
}

}  // namespace
}  // namespace morlinex
