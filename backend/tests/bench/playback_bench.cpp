// Playback's clip conversion of a ten-minute recording, which runs before the output
// stream starts and so counts against the five seconds that play_recording waits for
// it, in one run beside a plain copy of the converted clip's size:
//   48 kHz stereo on a 48 kHz stereo device (a copy), 44.1 kHz mono on 48 kHz stereo,
//   48 kHz stereo on 44.1 kHz six-channel (goal for each: at most a tenth of the wait).
// Prints the times and ratios; exits 1 when a goal is missed.
//
//   morlinex_playback_bench [seconds]      (default 600)
//
// Each figure is the best of three runs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include <malloc.h>

#include "audio/recorder/playback.h"
#include "audio/recorder/stream_worker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int repeats = 3;

double best_of(const std::function<void()>& work) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

std::vector<float> clip(double seconds, std::uint32_t rate, std::uint16_t channels) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    for (std::uint16_t c = 0; c < channels; ++c) {
      out[i * channels + c] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * (440.0 + 110.0 * c) * t));
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::uint32_t clip_rate;
  std::uint16_t clip_channels;
  std::uint32_t device_rate;
  std::uint16_t device_channels;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  // Large blocks stay with the heap when freed, so the repeats measure the conversion.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, -1);
  const double limit = std::chrono::duration<double>(morlinex::audio::recorder::worker_start_timeout).count();
  const Case cases[] = {
      {"48 kHz stereo on 48 kHz stereo", 48000, 2, 48000, 2},
      {"44.1 kHz mono on 48 kHz stereo", 44100, 1, 48000, 2},
      {"48 kHz stereo on 44.1 kHz 6-channel", 48000, 2, 44100, 6},
  };
  std::printf("clip conversion of %.0f s (start limit %.0f s; goal: at most a tenth of it)\n", seconds, limit);
  bool all_ok = true;
  for (const Case& c : cases) {
    const std::vector<float> source = clip(seconds, c.clip_rate, c.clip_channels);
    std::size_t converted_samples = 0;
    const double conversion = best_of([&] {
      const auto out = morlinex::audio::recorder::convert_clip(source, c.clip_rate, c.clip_channels, c.device_rate,
                                                               c.device_channels);
      converted_samples = out.size();
    });
    std::vector<float> copy_source(converted_samples, 0.25f);
    const double copy = best_of([&] {
      std::vector<float> out(copy_source.size());
      std::memcpy(out.data(), copy_source.data(), out.size() * sizeof(float));
      if (out[out.size() / 2] != 0.25f) std::exit(2);
    });
    const bool ok = conversion <= limit / 10;
    all_ok = all_ok && ok;
    std::printf("%-38s %7.3f s  (%.4f of the limit, %.1fx a plain copy of %zu samples)  %s\n", c.name, conversion,
                conversion / limit, conversion / copy, converted_samples, ok ? "ok" : "MISSED");
  }
  return all_ok ? 0 : 1;
}
