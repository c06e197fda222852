// The levels and verdicts of the audio tester against sox on the same samples: sox
// makes each signal as 16-bit audio and measures it with its "stats" effect; the
// system measures the same samples directly with its helpers, and after they have
// played through a simulated microphone into the running capture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/dsp/helpers.h"
#include "audio/measure/level_tests.h"
#include "../../audio/audio_support.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

constexpr int rate = 48000;

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

std::string raw_format(int channels) {
  return "-t raw -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -e signed-integer";
}

/// One second of a sox signal, as 16-bit samples scaled to floats the way capture does.
std::vector<float> make_signal(const TempDir& dir, const std::string& synth, int channels) {
  const std::string file = (dir.path() / "signal.raw").string();
  const std::string made = run("sox -D -n " + raw_format(channels) + " " + file + " " + synth);
  EXPECT_EQ(made, "") << synth;
  std::ifstream in(file, std::ios::binary);
  std::vector<float> out;
  std::int16_t x;
  while (in.read(reinterpret_cast<char*>(&x), sizeof x)) out.push_back(static_cast<float>(x) / 32768.0f);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(rate * channels)) << synth;
  return out;
}

struct SoxStats {
  std::vector<double> peak_db;  // per channel
  std::vector<double> rms_db;
};

/// sox's "Pk lev dB" and "RMS lev dB", one value per channel (−inf for silence).
SoxStats sox_stats(const TempDir& dir, int channels) {
  const std::string report =
      run("sox " + raw_format(channels) + " " + (dir.path() / "signal.raw").string() + " -n stats");
  SoxStats stats;
  std::istringstream lines(report);
  std::string line;
  auto values = [&](const std::string& rest) {
    std::istringstream fields(rest);
    std::vector<double> v;
    std::string field;
    while (fields >> field) v.push_back(field == "-inf" ? -INFINITY : std::stod(field));
    if (channels > 1 && !v.empty()) v.erase(v.begin());  // the "Overall" column
    return v;
  };
  while (std::getline(lines, line)) {
    if (line.rfind("Pk lev dB", 0) == 0) stats.peak_db = values(line.substr(9));
    if (line.rfind("RMS lev dB", 0) == 0) stats.rms_db = values(line.substr(10));
  }
  EXPECT_EQ(stats.rms_db.size(), static_cast<std::size_t>(channels)) << report;
  return stats;
}

/// sox writes levels with two decimals; silence is −inf there and −120 here.
void expect_level(double ours, double sox, const std::string& what) {
  if (std::isinf(sox)) {
    EXPECT_EQ(ours, -120.0) << what;
  } else {
    EXPECT_NEAR(ours, sox, 0.01) << what;
  }
}

/// A microphone that plays the samples in a loop, as the only capture of a harness.
void start_looping_microphone(CommandHarness& h, const std::vector<float>& samples, int channels) {
  platform::sim::SimSignal signal;
  signal.samples = samples;
  h.machine().audio().add_device(
      sim_input("sox", platform::StreamConfig{rate, static_cast<std::uint16_t>(channels), platform::SampleFormat::I16},
                signal));
  const Reply r = h.call("start_capture", R"({"deviceId":"sox","mode":"shared","fftSize":4096,"channel":"__CHANNEL__:1"})");
  ASSERT_TRUE(r.ok()) << r.text;
}

TEST(SoxPeer, MonoLevelsMatchSoxStats) {
  const std::string signals[] = {"synth 1 sine 1000 vol 0.5", "synth 1 sine 440 vol 0.1", "synth 1 whitenoise vol 0.3",
                                 "synth 1 square 100 vol 0.25", "synth 1 pinknoise vol 0.5"};
  for (const std::string& synth : signals) {
    TempDir dir;
    const std::vector<float> samples = make_signal(dir, synth, 1);
    const SoxStats sox = sox_stats(dir, 1);
    ASSERT_EQ(sox.peak_db.size(), 1u) << synth;

    expect_level(audio::dsp::rms_dbfs(samples), sox.rms_db[0], synth + ": rms_dbfs");
    const auto voice = audio::measure_voice_snr(samples, 1, -90.0f);
    expect_level(voice.speech_peak_dbfs, sox.peak_db[0], synth + ": peak");

    // The same second, played by a microphone into the capture and taken whole.
    CommandHarness h;
    start_looping_microphone(h, samples, 1);
    const Reply r = h.call("run_voice_snr", R"({"seconds":1,"noiseFloorDbfs":-90})");
    ASSERT_TRUE(r.ok()) << r.text;
    expect_level(r.value.find("speechRmsDbfs")->as_number().f, sox.rms_db[0], synth + ": through the capture");
    expect_level(r.value.find("speechPeakDbfs")->as_number().f, sox.peak_db[0], synth + ": peak through the capture");
    const Reply floor = h.call("run_noise_floor", R"({"seconds":1})");
    ASSERT_TRUE(floor.ok()) << floor.text;
    expect_level(floor.value.find("broadbandDbfs")->as_number().f, sox.rms_db[0], synth + ": broadband level");
  }
}

TEST(SoxPeer, StereoChannelCheckMatchesSoxAndWhatTheFilesAre) {
  struct Case {
    std::string synth;
    std::string verdict;
  };
  const Case cases[] = {
      {"synth 1 sine 440 vol 0.5 remix 1v1 1v-1", "InvertedPolarity"},
      {"synth 1 sine 440 vol 0.5 remix 1 1", "MonoAsStereo"},
      {"synth 1 sine 440 vol 0.1 remix 1 0", "DeadChannel"},
      {"synth 1 sine 440 vol 0.1 remix 0 1", "DeadChannel"},
      {"synth 1 whitenoise whitenoise vol 0.3", "Ok"},
      {"synth 1 sine 440 sine 445 vol 0.3", "Ok"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::vector<float> samples = make_signal(dir, c.synth, 2);
    const SoxStats sox = sox_stats(dir, 2);

    const auto direct = audio::check_channels(samples, 2);
    ASSERT_EQ(direct.per_channel_rms_dbfs.size(), 2u);
    for (int ch = 0; ch < 2; ++ch) {
      expect_level(direct.per_channel_rms_dbfs[ch], sox.rms_db[ch], c.synth + ": channel " + std::to_string(ch));
    }
    EXPECT_EQ(json::to_json_text(direct.verdict).json, "\"" + c.verdict + "\"") << c.synth;

    CommandHarness h;
    start_looping_microphone(h, samples, 2);
    const Reply r = h.call("run_channel_check", R"({"seconds":1})");
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(r.value.find("verdict")->as_string(), c.verdict) << c.synth;
    const auto& levels = r.value.find("perChannelRmsDbfs")->items();
    ASSERT_EQ(levels.size(), 2u);
    for (int ch = 0; ch < 2; ++ch) {
      expect_level(levels[ch].as_number().f, sox.rms_db[ch], c.synth + ": channel " + std::to_string(ch) + " captured");
    }
  }
}

}  // namespace
}  // namespace morlinex::testing
