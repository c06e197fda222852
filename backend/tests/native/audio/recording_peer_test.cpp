// Recordings of the live capture, exported through the commands, as the reference
// programs read them: flac's own test and libFLAC give back exactly the 24-bit values
// of the recording, and sox reads each WAV file's format and every sample bit for bit.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio/recorder/export.h"
#include "audio/audio_support.h"
#include "native/peer_tools.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;

struct Take {
  const char* device;
  StreamConfig config;
  const char* max_seconds;  // none of them a whole number of 4,096-frame blocks
};

/// Records `take` from its device until the tap is full; the stored recording's samples.
std::vector<float> record(CommandHarness& h, const Take& take) {
  const std::string start = R"({"deviceId":")" + std::string(take.device) +
                            R"(","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})";
  EXPECT_TRUE(h.call("start_capture", start).ok());
  EXPECT_TRUE(h.call("start_recording", std::string(R"({"maxSeconds":)") + take.max_seconds + "}").ok());
  EXPECT_TRUE(eventually([&] {
    std::scoped_lock lock(h.state().engine.lock);
    auto& shared = h.state().engine.capture->state();
    std::scoped_lock state_lock(shared.lock);
    return shared.state.recording->size() >= shared.state.recording_limit;
  }));
  EXPECT_TRUE(h.call("stop_recording").ok());
  std::scoped_lock lock(h.state().recording.lock);
  return h.state().recording.recording->samples;
}

std::string path_argument(const std::filesystem::path& path) {
  json::Writer w;
  w.begin_object();
  w.key("path");
  w.string(path.string());
  w.end_object();
  return w.take();
}

TEST(RecordingPeer, ExportsOfLiveRecordingsReadBackExactly) {
  // Integer devices put every sample on the 2^-31 grid that sox's 32-bit samples hold.
  const Take takes[] = {
      {"mono", {44100, 1, SampleFormat::I32}, "0.3"},
      {"stereo", {48000, 2, SampleFormat::I16}, "0.25"},
      {"six", {96000, 6, SampleFormat::I32}, "0.1"},
  };
  CommandHarness h;
  platform::sim::SimSignal tones;
  tones.sines = {{440, 0.5f}, {1000, 0.25f}, {3000, 0.7f}, {50, 0.9f}, {12000, 0.1f}, {7000, 0.3f}};
  tones.noise_amplitude = 0.01f;
  for (const Take& take : takes) h.machine().audio().add_device(sim_input(take.device, take.config, tones));

  TempDir dir;
  for (const Take& take : takes) {
    SCOPED_TRACE(take.device);
    const std::vector<float> samples = record(h, take);
    const std::uint16_t channels = take.config.channels;
    ASSERT_FALSE(samples.empty());
    ASSERT_NE((samples.size() / channels) % 4096, 0u);

    const auto flac = dir.path() / (std::string(take.device) + ".flac");
    const auto wav = dir.path() / (std::string(take.device) + ".wav");
    ASSERT_EQ(h.call("export_recording_flac", path_argument(flac)).text, "null");
    ASSERT_EQ(h.call("export_recording_wav", path_argument(wav)).text, "null");

    const ToolRun tested = run("flac --test --silent " + quoted(flac) + " 2>&1");
    EXPECT_EQ(tested.status, 0) << tested.output;
    const Decoded decoded = decode_with_libflac(flac);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.channels, channels);
    EXPECT_EQ(decoded.bits, 24u);
    EXPECT_EQ(decoded.sample_rate, take.config.sample_rate);
    EXPECT_EQ(decoded.total_samples, samples.size() / channels);
    EXPECT_TRUE(decoded.interleaved == audio::recorder::flac_sample_values(samples)) << "decoded samples differ";

    const ToolRun info = run("soxi -V4 " + quoted(wav) + " 2>&1");
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("wav: EXTENSIBLE"), std::string::npos) << info.output;
    const std::string channel_text = channels == 1 ? "1 channel" : std::to_string(channels) + " channels";
    EXPECT_NE(info.output.find("IEEE Float format, " + channel_text + ", " +
                               std::to_string(take.config.sample_rate) + " samp/sec"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Sample Encoding: 32-bit Floating Point PCM"), std::string::npos) << info.output;

    // sox keeps samples as 32-bit integers: written out as doubles they are exact, where
    // its own 32-bit float output would round them to 24 bits.
    const auto raw = dir.path() / "take.f64";
    const ToolRun converted = run("sox " + quoted(wav) + " -t f64 " + quoted(raw) + " 2>&1");
    ASSERT_EQ(converted.status, 0) << converted.output;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), samples.size() * 8);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      double read = 0;
      std::memcpy(&read, bytes.data() + 8 * i, 8);
      differing += read != static_cast<double>(samples[i]);
    }
    EXPECT_EQ(differing, 0u) << "sox reads every sample exactly";
  }
}

}  // namespace
}  // namespace morlinex::testing
