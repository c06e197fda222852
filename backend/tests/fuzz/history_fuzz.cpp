// libFuzzer target for the two readers of saved results: the text of history.json and
// the `entry` argument of history_save.
//
//   - A stored list that reads must write back to text that reads as the same list and
//     writes to the same text again.
//   - An argument that reads must, once saved, list back as the entry the save answered,
//     with the argument's own fields unchanged: a save never writes what cannot be read.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "history/store.h"
#include "json/parse.h"
#include "platform/sim/machine.h"

namespace {

using namespace morlinex;

struct Store {
  Store() : machine(platform::sim::Machine::standard()) {
    // A memory file system when there is one: every input is a save.
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    appdata = base / ("morlinex-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(appdata);
    machine->environment().set("APPDATA", appdata);
  }
  ~Store() {
    std::error_code ignored;
    std::filesystem::remove_all(appdata, ignored);
  }
  std::unique_ptr<platform::sim::Machine> machine;
  std::filesystem::path appdata;
  history::IdGenerator ids;
};

Store& store() {
  static Store instance;
  return instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

void stored_list_round_trips(std::string_view text) {
  auto list = history::parse_history_list(text);
  if (!list) return;
  const std::string written = history::serialize_history_pretty(*list);
  auto again = history::parse_history_list(written);
  check(again.has_value() && *again == *list);
  check(history::serialize_history_pretty(*again) == written);
}

void saved_argument_lists_back(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return;
  auto entry = history::read_new_history_entry(*document);
  if (!entry) return;
  platform::Platform& platform = store().machine->platform();
  check(history::clear_history(platform).has_value());
  auto saved = history::save_new_entry(platform, store().ids, *entry);
  check(saved.has_value());
  auto listed = history::list_history(platform);
  check(listed.has_value() && listed->size() == 1 && listed->front() == *saved);
  check(saved->tester == entry->tester && saved->device_label == entry->device_label &&
        saved->settings_summary == entry->settings_summary && saved->summary == entry->summary &&
        saved->payload == entry->payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  stored_list_round_trips(text);
  saved_argument_lists_back(text);
  return 0;
}
