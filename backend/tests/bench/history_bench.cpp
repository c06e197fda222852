// Times the history commands' work on a full store (2,000 realistic entries, each with a
// few settings and metrics and a nested payload of about 2 KB) beside Python's json load
// and dump of the same file, in the same run, with APPDATA on a memory file system so the
// flush to storage does not dominate. Prints the times and their ratios to Python's.
//
// Goal: history_save at the cap within 0.5x Python's load + dump. Exit status 1 when missed.
//
//   build/native/history_bench [runs]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/export.h"
#include "history/html_report.h"
#include "history/store.h"
#include "platform/sim/machine.h"

namespace {

using namespace morlinex;
using Clock = std::chrono::steady_clock;

json::Value payload_for(std::size_t k) {
  // A tester's detail: nested records, number series and a few texts (about 2 KB).
  using json::Value;
  std::vector<Value> frames;
  for (int f = 0; f < 60; ++f) frames.push_back(Value::from_f64(16.6 + 0.01 * static_cast<double>((k + f) % 97)));
  std::vector<Value::ObjectMember> stats = {
      {"p99", Value::from_f64(18.25), {}}, {"avg", Value::from_f64(16.7), {}}, {"frames", Value::from_u64(3600), {}}};
  std::vector<Value::ObjectMember> device = {{"vendor", Value::string("Vendor " + std::to_string(k % 7)), {}},
                                             {"driver", Value::string("31.0.15.5222"), {}},
                                             {"memoryBytes", Value::from_u64(8589934592ULL), {}}};
  std::vector<Value> events;
  for (int e = 0; e < 8; ++e) {
    events.push_back(Value::object({{"t", Value::from_u64(static_cast<std::uint64_t>(e) * 250), {}},
                                    {"kind", Value::string(e % 2 ? "throttle" : "sample"), {}},
                                    {"temp", Value::from_f64(61.5 + e), {}}}));
  }
  return Value::object({{"frameTimesMs", Value::array(std::move(frames)), {}},
                        {"stats", Value::object(std::move(stats)), {}},
                        {"device", Value::object(std::move(device)), {}},
                        {"events", Value::array(std::move(events)), {}},
                        {"notes", Value::string("Run " + std::to_string(k) + ": steady, no artefacts seen."), {}}});
}

history::HistoryEntry entry_for(std::size_t k, history::IdGenerator& ids) {
  history::HistoryEntry e;
  e.id = ids.next(platform::SystemTime{static_cast<std::int64_t>(k)});
  e.tester = static_cast<history::TesterKind>(k % 4);
  e.device_label = "Device " + std::to_string(k);
  e.created_at = "2025-03-14T09:26:53.5897932Z";
  e.app_version = "0.1.2";
  e.os_build = "Windows 11 Pro 23H2 (build 22631.4460)";
  e.settings_summary = {{"Scene", "shaderAlu"}, {"Duration", "30 s"}, {"Resolution", "2560x1440"}};
  e.summary = {{"Avg FPS", 143.25 + static_cast<double>(k % 10), "fps"},
               {"1% low", 98.5, "fps"},
               {"Score", 9001, std::nullopt},
               {"Peak temp", 71.0, "°C"}};
  // Stored as it would be after a save: the payload read back in key order.
  e.payload = *history::read_payload(payload_for(k));
  return e;
}

double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

template <class T>
T must(AppResult<T> r, const char* what) {
  if (!r) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().message.c_str());
    std::exit(2);
  }
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

struct PythonTimes {
  double load_ms = 0;
  double dump_ms = 0;
};

PythonTimes python_load_and_dump(const std::filesystem::path& file, const std::filesystem::path& out, int runs) {
  const std::string script =
      "import json,sys,time\n"
      "f,o,n=sys.argv[1],sys.argv[2],int(sys.argv[3])\n"
      "def med(fn):\n"
      "  t=[]\n"
      "  for _ in range(n):\n"
      "    s=time.perf_counter(); fn(); t.append((time.perf_counter()-s)*1000)\n"
      "  t.sort(); return t[len(t)//2]\n"
      "data=None\n"
      "def load():\n"
      "  global data\n"
      "  with open(f,encoding='utf-8') as h: data=json.load(h)\n"
      "def dump():\n"
      "  with open(o,'w',encoding='utf-8') as h: json.dump(data,h,indent=2,ensure_ascii=False)\n"
      "print(med(load), med(dump))\n";
  const std::filesystem::path script_file = out.parent_path() / "bench.py";
  FILE* s = std::fopen(script_file.c_str(), "w");
  std::fputs(script.c_str(), s);
  std::fclose(s);
  const std::string command = "/usr/bin/python3 '" + script_file.string() + "' '" + file.string() + "' '" +
                              out.string() + "' " + std::to_string(runs);
  FILE* p = ::popen(command.c_str(), "r");
  PythonTimes t;
  if (p == nullptr || std::fscanf(p, "%lf %lf", &t.load_ms, &t.dump_ms) != 2) {
    std::fprintf(stderr, "python3 did not report its times\n");
    std::exit(2);
  }
  ::pclose(p);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::filesystem::path memory = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
  const std::filesystem::path appdata = memory / ("morlinex-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(appdata);
  auto machine = platform::sim::Machine::standard();
  machine->environment().set("APPDATA", appdata);
  platform::Platform& platform = machine->platform();
  history::IdGenerator ids;

  std::vector<history::HistoryEntry> entries;
  for (std::size_t k = 0; k < history::history_entry_cap; ++k) entries.push_back(entry_for(k, ids));
  must(history::save_history(platform, entries), "filling the store");
  const std::filesystem::path file = appdata / "Vantrove" / "Morlinex" / "history.json";
  std::vector<std::string> all_ids;
  for (const auto& e : entries) all_ids.push_back(e.id);
  const std::filesystem::path out = appdata / "export.out";

  history::NewHistoryEntry fresh;
  fresh.tester = history::TesterKind::Gpu;
  fresh.device_label = "New";
  fresh.settings_summary = entries[0].settings_summary;
  fresh.summary = entries[0].summary;
  fresh.payload = entries[0].payload;

  struct Row {
    const char* name;
    double ms;
  };
  std::vector<Row> rows = {
      {"history_list", median_ms(runs, [&] {
         auto listed = must(history::list_history(platform), "list");
         json::Writer w;
         w.begin_array();
         for (const auto& e : listed) history::write_json(w, e);
         w.end_array();
       })},
      {"history_get", median_ms(runs, [&] {
         (void)history::serialize_history_entry(must(history::get_history_entry(platform, all_ids[1000]), "get"));
       })},
      {"history_export_json", median_ms(runs, [&] {
         const auto selection = must(history::select_history_entries(platform, all_ids), "select");
         must(history::write_export_file(*platform.files, out, history::render_json_export(selection)), "write");
       })},
      {"history_export_csv", median_ms(runs, [&] {
         const auto selection = must(history::select_history_entries(platform, all_ids), "select");
         must(history::write_export_file(*platform.files, out, history::render_csv_export(selection)), "write");
       })},
      {"history_export_html", median_ms(runs, [&] {
         const auto selection = must(history::select_history_entries(platform, all_ids), "select");
         must(history::write_export_file(*platform.files, out,
                                         history::render_html_report(selection, "2025-03-14T09:26:53Z")),
              "write");
       })},
      // Last: each save drops the oldest entry, whose id the exports above select.
      {"history_save (at the cap)", median_ms(runs, [&] { must(history::save_new_entry(platform, ids, fresh), "save"); })},
  };

  const PythonTimes python = python_load_and_dump(file, appdata / "python.out", runs);
  const double python_total = python.load_ms + python.dump_ms;
  std::printf("history.json: %zu entries, %.1f MB, median of %d runs, APPDATA on %s\n\n",
              history::history_entry_cap, static_cast<double>(std::filesystem::file_size(file)) / 1e6, runs,
              memory.c_str());
  std::printf("%-28s %10s %18s\n", "operation", "ms", "x Python load+dump");
  for (const Row& r : rows) std::printf("%-28s %10.1f %18.2f\n", r.name, r.ms, r.ms / python_total);
  std::printf("%-28s %10.1f\n%-28s %10.1f\n", "Python json.load", python.load_ms, "Python json.dump (indent 2)",
              python.dump_ms);

  std::error_code ignored;
  std::filesystem::remove_all(appdata, ignored);
  const double save_ratio = rows.back().ms / python_total;
  std::printf("\nhistory_save at the cap: %.2fx Python's load+dump (goal: at most 0.50x): %s\n", save_ratio,
              save_ratio <= 0.5 ? "met" : "MISSED");
  return save_ratio <= 0.5 ? 0 : 1;
}
