// Speed of the audio tester's hot paths, each beside a reference measured in the same
// run, with the ratios printed at the end:
//   - the per-tick analysis (800 stereo frames at 48 kHz into the frame JSON) against
//     one bare single-precision FFT of the same length by FFTW; goal: < 1 ms at 8192;
//   - the sample ring, pushed and popped on two threads, against a plain copy of the
//     same samples; goal: at least 200 M samples/s;
//   - averaged_power_spectrum of 30 s at 48 kHz, n = 16,384, against scipy.signal.welch
//     on the same samples (Debian's /usr/bin/python3).
//
//   build/native/morlinex_audio_bench [--benchmark_min_time=...]

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/dsp/helpers.h"
#include "audio/engine/frame_analysis.h"
#include "audio/engine/sample_ring.h"
#include "audio/model/frame.h"
#include "json/write.h"

namespace {

using namespace morlinex;

std::vector<float> noisy_tone(std::size_t n, std::uint16_t channels, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
  std::vector<float> out(n * channels);
  for (std::size_t i = 0; i < n; ++i) {
    const float v = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * static_cast<float>(i) / 48000.0f);
    for (std::uint16_t c = 0; c < channels; ++c) out[i * channels + c] = v + noise(random);
  }
  return out;
}

void BM_TickAnalysis(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  audio::AnalysisState analysis(n, 48000);
  const std::vector<float> block = noisy_tone(800, 2, 1);
  for (int k = 0; k < 12; ++k) audio::analyse_block(analysis, block, 2);  // a full history
  std::vector<std::uint32_t> clips(2, 0);
  std::uint32_t seq = 0;
  for (auto _ : state) {
    audio::BlockAnalysis a = audio::analyse_block(analysis, block, 2);
    audio::model::AudioFrame frame{seq++, 48000, 2, std::move(a.peak_db), std::move(a.rms_db), clips,
                                   std::move(a.dc_offset), a.dominant_hz, std::move(a.waveform), std::move(a.spectrum)};
    json::Text text = json::to_json_text(frame);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_TickAnalysis)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMicrosecond);

void BM_FftwForward(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  fftwf_complex* data = fftwf_alloc_complex(static_cast<std::size_t>(n));
  fftwf_plan plan = fftwf_plan_dft_1d(n, data, data, FFTW_FORWARD, FFTW_MEASURE);
  const std::vector<float> input = noisy_tone(static_cast<std::size_t>(n), 1, 2);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < n; ++i) {
      data[i][0] = input[static_cast<std::size_t>(i)];
      data[i][1] = 0.0f;
    }
    state.ResumeTiming();
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data[1][0]);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(data);
}
BENCHMARK(BM_FftwForward)->Arg(2048)->Arg(4096)->Arg(8192)->Unit(benchmark::kMicrosecond);

constexpr std::size_t ring_samples = 1 << 24;

void BM_RingPushPop(benchmark::State& state) {
  constexpr std::size_t capacity = 96000;
  constexpr std::size_t chunk = 960;  // 10 ms of 48 kHz stereo, as a device delivers it
  for (auto _ : state) {
    auto [producer, consumer] = audio::make_sample_ring(capacity);
    std::atomic<std::size_t> consumed{0};
    std::thread writer([&producer = producer, &consumed] {
      // Stereo frames, as the capture callback pushes them. The real callback drops
      // on a full ring; here the writer waits for room, so every sample is counted.
      std::vector<float> block(chunk);
      for (std::size_t k = 0; k < chunk; ++k) block[k] = (k % 2 == 0) ? 0.25f : -0.25f;
      for (std::size_t pushed = 0; pushed < ring_samples; pushed += chunk) {
        while (pushed - consumed.load(std::memory_order_acquire) > capacity - chunk) {
        }
        producer.push_frames(block.data(), chunk, 2);
      }
    });
    // The engine's way: one block buffer, emptied and refilled with at most 6,400
    // frames on every read.
    std::vector<float> block;
    block.reserve(6400 * 2);
    std::size_t total = 0;
    while (total < ring_samples) {
      block.clear();
      total += consumer.pop_into(block, 6400 * 2, 2);
      consumed.store(total, std::memory_order_release);
      benchmark::DoNotOptimize(block.data());
    }
    writer.join();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ring_samples));
}
BENCHMARK(BM_RingPushPop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopy(benchmark::State& state) {
  // The same samples through the same block buffer, on one thread, with no ring.
  const std::vector<float> source(96000, 0.25f);
  std::vector<float> block;
  block.reserve(6400 * 2);
  for (auto _ : state) {
    for (std::size_t total = 0; total < ring_samples;) {
      const std::size_t at = total % 96000;
      const std::size_t n = std::min<std::size_t>({6400 * 2, 96000 - at, ring_samples - total});
      block.assign(source.begin() + static_cast<std::ptrdiff_t>(at), source.begin() + static_cast<std::ptrdiff_t>(at + n));
      benchmark::DoNotOptimize(block.data());
      total += n;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ring_samples));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);

std::vector<float>& thirty_seconds() {
  static std::vector<float> samples = noisy_tone(30 * 48000, 1, 3);
  return samples;
}

void BM_AveragedPowerSpectrum(benchmark::State& state) {
  for (auto _ : state) {
    auto spectrum = audio::dsp::averaged_power_spectrum(thirty_seconds(), 16384);
    benchmark::DoNotOptimize(spectrum.data());
  }
}
BENCHMARK(BM_AveragedPowerSpectrum)->Unit(benchmark::kMillisecond);

/// scipy.signal.welch on the same samples, best of five, in milliseconds; < 0 when
/// Python or scipy is missing.
double scipy_welch_ms() {
  const auto file = std::filesystem::temp_directory_path() / "morlinex-bench-welch.f32";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(thirty_seconds().data()),
              static_cast<std::streamsize>(thirty_seconds().size() * sizeof(float)));
  }
  const std::string script =
      "import sys,timeit,numpy as np; from scipy.signal import welch; "
      "x=np.fromfile(sys.argv[1],dtype=np.float32); "
      "t=min(timeit.repeat(lambda: welch(x,fs=48000,window='hann',nperseg=16384,noverlap=8192,"
      "detrend=False,scaling='spectrum'),number=1,repeat=5)); print(t*1000)";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + file.string() + " 2>/dev/null";
  double ms = -1.0;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    if (std::fscanf(pipe, "%lf", &ms) != 1) ms = -1.0;
    pclose(pipe);
  }
  std::filesystem::remove(file);
  return ms;
}

/// Keeps each run's time per iteration (real time, in ns) by name.
class Collecting : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) ns_[run.benchmark_name()] = run.GetAdjustedRealTime() *
                                                           unit_to_ns(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double ns(const std::string& name) const {
    const auto it = ns_.find(name);
    return it == ns_.end() ? -1.0 : it->second;
  }

 private:
  static double unit_to_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1.0;
    }
  }
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios (this run):\n");
  bool goals_met = true;
  for (const char* n : {"2048", "4096", "8192"}) {
    const double tick = reporter.ns(std::string("BM_TickAnalysis/") + n);
    const double fftw = reporter.ns(std::string("BM_FftwForward/") + n);
    if (tick > 0 && fftw > 0) {
      std::printf("  tick analysis N=%s: %.1f us = %.1f x one FFTW FFT (%.2f us)\n", n, tick / 1e3, tick / fftw,
                  fftw / 1e3);
    }
    if (std::string(n) == "8192" && tick > 1e6) goals_met = false;
  }
  const double ring = reporter.ns("BM_RingPushPop/real_time");
  const double copy = reporter.ns("BM_PlainCopy");
  if (ring > 0) {
    const double rate = ring_samples / (ring / 1e9);
    std::printf("  ring: %.0f M samples/s through push and pop on two threads = %.2f x a plain copy\n", rate / 1e6,
                copy > 0 ? copy / ring : 0.0);
    if (rate < 200e6) goals_met = false;
  }
  const double aps = reporter.ns("BM_AveragedPowerSpectrum");
  const double welch = scipy_welch_ms();
  if (aps > 0 && welch > 0) {
    std::printf("  averaged_power_spectrum 30 s, n=16384: %.1f ms = %.2f x scipy.signal.welch (%.1f ms)\n", aps / 1e6,
                aps / 1e6 / welch, welch);
  } else {
    std::printf("  scipy.signal.welch: not measured (no /usr/bin/python3 with scipy)\n");
  }
  std::printf("Goals (tick < 1 ms at N=8192, ring >= 200 M samples/s): %s\n", goals_met ? "met" : "NOT MET");
  benchmark::Shutdown();
  return goals_met ? 0 : 1;
}
