// The exported files as other programs read them: every FLAC file passes the
// reference tool's test (with its MD5 check) and decodes with libFLAC to exactly the
// 24-bit values; every WAV file is read by sox and scipy with its format and samples.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "audio/recorder/export.h"
#include "native/peer_tools.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

// --- signals -------------------------------------------------------------------------------

enum class Signal { TonesAndNoise, WhiteNoise, Silence, FullScaleSquare, Impulses, SameOnBothSides, Ramp };

// Builds `frames` × `channels` interleaved samples, with frame i, channel c at i*channels+c. The
// generator is seeded from `seed`, so a case gives the same samples on every run.
std::vector<float> make_signal(Signal kind, std::size_t frames, std::uint16_t channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::normal_distribution<float> noise(0.0f, 0.02f);
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto t = static_cast<float>(i);
    for (std::uint16_t c = 0; c < channels; ++c) {
      float v = 0;
      switch (kind) {
        case Signal::TonesAndNoise:
          // Each channel's first sine runs at a rate scaled by c+1, so the channels differ. The
          // second sine and the noise draw are shared in form but drawn separately per channel.
          v = 0.4f * std::sin(0.031f * t * (c + 1)) + 0.2f * std::sin(0.0071f * t) + noise(rng);
          break;
        case Signal::WhiteNoise: v = uniform(rng); break;
        case Signal::Silence: v = 0; break;
        // The sign flips every 37 frames, and channel c shifts the phase by c. Frames 0–36 are
        // +1.5 on channel 0 and −1.5 on channel 1. At ±1.5 the values lie past full scale.
        case Signal::FullScaleSquare: v = ((i / 37 + c) % 2 == 0) ? 1.5f : -1.5f; break;  // clipped
        // Channel c gets a 1.0 at frames c, 1000+c, 2000+c and so on; every other sample is zero.
        case Signal::Impulses: v = (i % 1000 == c) ? 1.0f : 0.0f; break;
        case Signal::SameOnBothSides: v = 0.6f * std::sin(0.002f * t) + noise(rng); break;
        // Rises from −1 at i=0 through 0 at i=2048 to 4095/2048−1 ≈ 0.9995 at i=4095, then starts
        // over, so it never reaches +1.
        case Signal::Ramp: v = static_cast<float>(i % 4096) / 2048.0f - 1.0f; break;
      }
      out[i * channels + c] = v;
    }
  }
  // The loop drew separate noise for each channel. Copying channel 0 over the others afterwards
  // makes the channels identical sample for sample.
  if (kind == Signal::SameOnBothSides) {
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::uint16_t c = 1; c < channels; ++c) out[i * channels + c] = out[i * channels];
    }
  }
  return out;
}

// --- FLAC ------------------------------------------------------------------------------------

struct FlacCase {
  const char* name;
  std::uint16_t channels;
  std::uint32_t rate;
  std::size_t frames;
  Signal signal;
  // Count of lone samples appended after the whole frames; it is kept below `channels`, so they
  // never make up a full frame.
  std::size_t extra_samples = 0;  // an incomplete trailing frame, left out of the file
};

TEST(FlacPeer, ReferenceToolAndLibFlacDecodeExactlyTheValues) {
  // Frame counts fall on, just past and short of multiples of 4096. Rates range from odd Hz values
  // up to 1,048,575. Edge cases include a single frame and no samples at all.
  const FlacCase cases[] = {
      {"mono, not a multiple of the block", 1, 44'100, 10'000, Signal::TonesAndNoise},
      {"stereo tones with a trailing half frame", 2, 48'000, 4096 * 3 + 17, Signal::TonesAndNoise, 1},
      {"six channels", 6, 96'000, 5'000, Signal::TonesAndNoise, 5},
      {"eight channels", 8, 48'000, 9'000, Signal::TonesAndNoise},
      {"stereo white noise", 2, 48'000, 4096 * 2, Signal::WhiteNoise},
      {"stereo silence", 2, 48'000, 4096 + 1, Signal::Silence},
      {"clipped full-scale square", 2, 44'100, 6'000, Signal::FullScaleSquare},
      {"impulses", 1, 22'050, 7'000, Signal::Impulses},
      {"identical channels", 2, 48'000, 8'000, Signal::SameOnBothSides},
      {"ramps", 2, 32'000, 8'192, Signal::Ramp},
      {"one frame", 2, 48'000, 1, Signal::TonesAndNoise},
      {"a short last block", 1, 48'000, 4096 + 3, Signal::TonesAndNoise},
      {"rate in Hz", 1, 44'123, 5'000, Signal::TonesAndNoise},
      {"rate in kHz", 1, 100'000, 5'000, Signal::TonesAndNoise},
      {"rate in tens of Hz", 2, 352'800, 5'000, Signal::TonesAndNoise},
      {"the highest rate a frame header names", 1, 655'350, 5'000, Signal::TonesAndNoise},
      {"768 kHz, named in STREAMINFO only", 2, 768'000, 5'000, Signal::TonesAndNoise},
      {"highest rate", 1, 1'048'575, 5'000, Signal::TonesAndNoise},
      {"192 kHz", 2, 192'000, 5'000, Signal::TonesAndNoise},
      {"no samples", 2, 48'000, 0, Signal::Silence},
  };
  TempDir dir;
  for (const FlacCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Seed from the channel count: stereo gives 67, six channels 191.
    std::vector<float> samples = make_signal(c.signal, c.frames, c.channels, c.channels * 31 + 5);
    // The 0.75 values form the incomplete frame. The checks below expect `c.frames` frames and
    // values from only the first frames*channels samples, so the file must leave them out.
    for (std::size_t k = 0; k < c.extra_samples; ++k) samples.push_back(0.75f);
    auto file = audio::recorder::build_flac_file(samples, c.channels, c.rate);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const auto path = dir.path() / "take.flac";
    write_bytes(path, *file);

    // The reference tool's exit status must be 0; its stderr is merged so that a failure shows its
    // message.
    const ToolRun tested = run("flac --test --silent " + quoted(path) + " 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.output;

    const Decoded d = decode_with_libflac(path);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.channels, c.channels);
    // The files hold 24-bit samples whatever the input, including the clipped ±1.5 square.
    EXPECT_EQ(d.bits, 24u);
    EXPECT_EQ(d.sample_rate, c.rate);
    EXPECT_EQ(d.total_samples, c.frames);
    // The expected integers come from the same conversion the exporter uses, applied only to the
    // whole frames.
    const auto expected = audio::recorder::flac_sample_values(std::span(samples).first(c.frames * c.channels));
    ASSERT_EQ(d.interleaved.size(), expected.size());
    EXPECT_TRUE(d.interleaved == expected) << "decoded samples differ";
  }
}

// --- WAV -------------------------------------------------------------------------------------

TEST(WavPeer, SoxReadsTheFormatAndTheSamples) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
  };
  TempDir dir;
  for (const Case c : {Case{1, 44'100}, Case{2, 48'000}, Case{6, 96'000}}) {
    SCOPED_TRACE(c.channels);
    // Values on a 2^-23 grid pass through sox's 32-bit integer samples unchanged.
    std::mt19937 rng(c.channels);
    // Integers from −2^23 to 2^23−1 divided by 2^23 = 8,388,608 give values from −1 to 1−2^−23.
    // For example, 4,194,304 becomes exactly 0.5. Every such value is exact in a float.
    std::uniform_int_distribution<int> grid(-(1 << 23), (1 << 23) - 1);
    std::vector<float> samples(std::size_t{c.channels} * 3000);
    for (float& s : samples) s = static_cast<float>(grid(rng)) / 8'388'608.0f;
    auto file = audio::recorder::build_wav_file(samples, c.channels, c.rate);
    ASSERT_TRUE(file.has_value());
    const auto path = dir.path() / "take.wav";
    write_bytes(path, *file);

    const ToolRun info = run("soxi -V4 " + quoted(path) + " 2>&1");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("wav: EXTENSIBLE"), std::string::npos) << info.output;
    const std::string channels = c.channels == 1 ? "1 channel" : std::to_string(c.channels) + " channels";
    EXPECT_NE(info.output.find("IEEE Float format, " + channels + ", " + std::to_string(c.rate) + " samp/sec"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Sample Encoding: 32-bit Floating Point PCM"), std::string::npos) << info.output;
    // With stderr discarded, soxi prints only the number and a newline. `-s` counts frames, so
    // 3000 samples are expected for every channel count.
    EXPECT_EQ(run("soxi -c " + quoted(path) + " 2>/dev/null").output, std::to_string(c.channels) + "\n");
    EXPECT_EQ(run("soxi -r " + quoted(path) + " 2>/dev/null").output, std::to_string(c.rate) + "\n");
    EXPECT_EQ(run("soxi -s " + quoted(path) + " 2>/dev/null").output, "3000\n");

    const auto raw = dir.path() / "take.f32";
    const ToolRun converted = run("sox " + quoted(path) + " -t f32 " + quoted(raw) + " 2>&1");
    ASSERT_EQ(converted.status, 0) << converted.output;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The sample data is taken to run from byte 68 to the end of the file. sox's raw float output
    // must equal those bytes, so nothing may follow the data.
    EXPECT_EQ(bytes, file->substr(68)) << "sox gives back every sample bit for bit";
  }
}

TEST(WavPeer, ScipyReadsNonFiniteAndTinySamplesBitForBit) {
  // Eight values over two channels make four frames. They include two different NaN bit patterns,
  // both infinities, the smallest denormal, negative zero and a tiny negative value. Each one must
  // survive unchanged.
  const std::vector<float> samples = {std::numeric_limits<float>::quiet_NaN(), std::bit_cast<float>(0x7FC0BEEFu),
                                      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::denorm_min(), -0.0f, 3.5f, -1e-30f};
  auto file = audio::recorder::build_wav_file(samples, 2, 48'000);
  ASSERT_TRUE(file.has_value());
  TempDir dir;
  const auto path = dir.path() / "odd.wav";
  write_bytes(path, *file);
  // Python prints the rate, the dtype and the shape. It then prints every sample reinterpreted as
  // a little-endian 32-bit word in hex, row by row, which is the interleaved order of `samples`.
  const ToolRun scipy = run("/usr/bin/python3 -c \"import sys, scipy.io.wavfile as w; r, d = w.read(sys.argv[1]); "
                       "print(r, d.dtype, d.shape, ' '.join('%08x' % v for v in d.view('<u4').ravel()))\" " +
                       quoted(path) + " 2>&1");
  ASSERT_EQ(scipy.status, 0) << scipy.output;
  std::string expected = "48000 float32 (4, 2)";
  char word[16];
  for (float s : samples) {
    // Builds the expected words from the float bits with the same lowercase %08x format, so even
    // NaN payloads must match exactly.
    std::snprintf(word, sizeof word, " %08x", std::bit_cast<std::uint32_t>(s));
    expected += word;
  }
  EXPECT_EQ(scipy.output, expected + "\n");
}

}  // namespace
}  // namespace morlinex::testing
