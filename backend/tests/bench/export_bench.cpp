// Recording export speed and size beside the reference encoder, in one run:
//   FLAC export of ten minutes of 48 kHz stereo noise plus tones against `flac -5` on
//   the same 24-bit samples as a WAV file (goals: time at most 1.5x, size at most 1.05x),
//   and the WAV export of the same recording into memory (goal: at least 1 GB/s).
// Prints the measurements and ratios; exits 1 when a goal is missed.
//
//   morlinex_export_bench [seconds]      (default 600)
//
// Each figure is the best of three runs. Memory that the exports free is kept by the
// allocator for the next run, so the repeats measure the exports rather than the
// system's first touch of fresh pages, which some virtual machines make very slow; the
// cost of that first touch is printed beside them (the first of the three runs pays it).

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "audio/recorder/export.h"
#include "audio/recorder/flac.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t rate = 48'000;
constexpr std::uint16_t channels = 2;
constexpr int repeats = 3;

/// Tones that drift in level over a noise floor, different in each channel.
std::vector<float> noise_plus_tones(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * channels);
  std::mt19937 rng(20240611);
  std::normal_distribution<double> noise(0.0, 0.01);
  const double tones[channels][3] = {{220.0, 1'000.0, 4'750.0}, {330.0, 1'250.0, 6'100.0}};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.5 + 0.4 * std::sin(2 * std::numbers::pi * 0.05 * t);
    const double common = noise(rng);
    for (std::uint16_t c = 0; c < channels; ++c) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += (0.25 / (k + 1)) * std::sin(2 * std::numbers::pi * tones[c][k] * t + k);
      out[i * channels + c] = static_cast<float>(swell * v + common + 0.5 * noise(rng));
    }
  }
  return out;
}

struct Timing {
  double first = 0;  // with fresh memory
  double best = 1e300;
};

Timing timed(const std::function<void()>& work) {
  Timing t;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (r == 0) t.first = seconds;
    t.best = std::min(t.best, seconds);
  }
  return t;
}

/// Seconds to copy `bytes` into freshly mapped memory: this machine's first-touch cost.
double fresh_memory_copy_seconds(const std::string& source) {
  const auto start = Clock::now();
  void* p = ::mmap(nullptr, source.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 0;
  std::memcpy(p, source.data(), source.size());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::munmap(p, source.size());
  return seconds;
}

void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

/// The reference encoder's input: the same 24-bit values as a PCM WAV file
/// (WAVE_FORMAT_EXTENSIBLE, as 24-bit PCM should be).
std::string pcm24_wav(const std::vector<std::int32_t>& values) {
  const auto data = static_cast<std::uint32_t>(values.size() * 3);
  std::string f = "RIFF";
  put_le(f, 60 + data, 4);
  f += "WAVEfmt ";
  put_le(f, 40, 4);
  put_le(f, 0xFFFE, 2);
  put_le(f, channels, 2);
  put_le(f, rate, 4);
  put_le(f, rate * channels * 3, 4);
  put_le(f, channels * 3, 2);
  put_le(f, 24, 2);
  put_le(f, 22, 2);
  put_le(f, 24, 2);
  put_le(f, 0x3, 4);
  const unsigned char pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  f.append(reinterpret_cast<const char*>(pcm), sizeof pcm);
  f += "data";
  put_le(f, data, 4);
  f.reserve(f.size() + data);
  for (std::int32_t v : values) put_le(f, static_cast<std::uint32_t>(v), 3);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  // Large blocks come from the heap and stay there when freed (see above).
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, -1);
  std::printf("recording: %.0f s of %u Hz stereo noise plus tones\n", seconds, rate);
  const std::vector<float> samples = noise_plus_tones(seconds);

  const auto dir = std::filesystem::temp_directory_path() / ("morlinex-export-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto reference_in = dir / "reference.wav";
  const auto reference_out = dir / "reference.flac";
  {
    std::ofstream out(reference_in, std::ios::binary);
    const std::string wav = pcm24_wav(morlinex::audio::recorder::flac_sample_values(samples));
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
  }

  std::size_t ours_bytes = 0;
  const Timing ours = timed([&] {
    auto file = morlinex::audio::recorder::build_flac_file(samples, channels, rate);
    if (!file) std::exit(2);
    ours_bytes = file->size();
  });

  std::size_t single_bytes = 0;
  const Timing single = timed([&] {
    morlinex::audio::flac::EncoderConfig config;
    config.channels = channels;
    config.sample_rate = rate;
    config.threads = 1;
    auto stream = morlinex::audio::flac::encode(morlinex::audio::recorder::flac_sample_values(samples), config);
    if (!stream) std::exit(2);
    single_bytes = stream->size();
  });

  const std::string command = "flac -5 --silent --force -o '" + reference_out.string() + "' '" + reference_in.string() + "'";
  const Timing reference = timed([&] {
    if (std::system(command.c_str()) != 0) std::exit(3);
  });
  const std::uintmax_t reference_bytes = std::filesystem::file_size(reference_out);

  std::size_t wav_bytes = 0;
  double fresh_copy = 0;
  const Timing wav = timed([&] {
    auto file = morlinex::audio::recorder::build_wav_file(samples, channels, rate);
    if (!file) std::exit(2);
    wav_bytes = file->size();
    if (fresh_copy == 0) fresh_copy = fresh_memory_copy_seconds(*file);
  });
  std::filesystem::remove_all(dir);

  const double time_ratio = ours.best / reference.best;
  const double size_ratio = static_cast<double>(ours_bytes) / static_cast<double>(reference_bytes);
  const double wav_gb_per_s = static_cast<double>(wav_bytes) / wav.best / 1e9;
  std::printf("flac -5 (reference): %8.3f s  %11ju bytes\n", reference.best, reference_bytes);
  std::printf("FLAC export:         %8.3f s  %11zu bytes  (first run %.3f s)\n", ours.best, ours_bytes, ours.first);
  std::printf("  on one thread:     %8.3f s  %11zu bytes  (first run %.3f s)\n", single.best, single_bytes,
              single.first);
  std::printf("WAV export:          %8.3f s  %11zu bytes  (first run %.3f s)\n", wav.best, wav_bytes, wav.first);
  std::printf("copying the WAV file into fresh memory takes %.3f s here (%.2f GB/s)\n", fresh_copy,
              static_cast<double>(wav_bytes) / fresh_copy / 1e9);
  const bool time_ok = time_ratio <= 1.5, size_ok = size_ratio <= 1.05, wav_ok = wav_gb_per_s >= 1.0;
  std::printf("FLAC time ratio  %.3f (goal <= 1.5)   %s\n", time_ratio, time_ok ? "ok" : "MISSED");
  std::printf("FLAC size ratio  %.4f (goal <= 1.05)  %s\n", size_ratio, size_ok ? "ok" : "MISSED");
  std::printf("one-thread FLAC time ratio %.3f, size ratio %.4f (for information)\n", single.best / reference.best,
              static_cast<double>(single_bytes) / static_cast<double>(reference_bytes));
  std::printf("WAV export       %.2f GB/s (goal >= 1)  %s\n", wav_gb_per_s, wav_ok ? "ok" : "MISSED");
  return time_ok && size_ok && wav_ok ? 0 : 1;
}
