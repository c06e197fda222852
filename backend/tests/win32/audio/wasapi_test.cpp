// The WASAPI layer against the audio engine of the machine it runs on. Under Wine the
// test machine provides a PulseAudio server with a null sink: what is played into
// "Null Output" comes back on the capture endpoint "Monitor of Null Output".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>

#include "audio/dsp/helpers.h"
#include "audio/engine/engine.h"
#include "audio/engine/test_capture.h"
#include "audio/measure/loopback_tests.h"
#include "audio/recorder/monitor.h"
#include "audio/recorder/playback.h"
#include "platform/win32/audio_devices.h"
#include "platform/win32/os_error.h"
#include "support/harness.h"

#include <tlhelp32.h>  // after the Windows headers it builds on

namespace morlinex::platform::win32 {
namespace {

using namespace std::chrono_literals;

// Matched exactly against each endpoint's description; the monitor is the capture endpoint that
// carries what is played into the sink.
constexpr const char* monitor_name = "Monitor of Null Output";
constexpr const char* sink_name = "Null Output";

/// The null sink's monitor, or a skip when this machine has no such server. CI sets
/// MORLINEX_EXPECT_NULL_SINK, and there its absence is a failure.
class Wasapi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Scans every capture endpoint for the monitor; if several match, the last one is kept.
    devices = make_audio_devices();
    auto inputs = devices->input_devices();
    ASSERT_TRUE(inputs) << inputs.error();
    for (auto& device : *inputs) {
      if (device->description() == monitor_name) monitor = std::move(device);
    }
    if (!monitor) {
      // FAIL() returns from SetUp, so the skip below is reached only when the variable is not set.
      if (std::getenv("MORLINEX_EXPECT_NULL_SINK") != nullptr) FAIL() << "no \"" << monitor_name << "\" endpoint";
      GTEST_SKIP() << "no PulseAudio null sink on this machine";
    }
    auto outputs = devices->output_devices();
    ASSERT_TRUE(outputs) << outputs.error();
    for (auto& device : *outputs) {
      if (device->description() == sink_name) speakers = std::move(device);
    }
    // The sink is required once its monitor exists, and both default endpoints must resolve too.
    ASSERT_TRUE(speakers) << "the sink of the monitor";
    ASSERT_TRUE(devices->default_output_device());
    ASSERT_TRUE(devices->default_input_device());
  }

  // devices owns the enumeration; monitor and speakers stay null until SetUp matches them.
  std::unique_ptr<AudioDevices> devices;
  std::unique_ptr<AudioDevice> monitor;
  std::unique_ptr<AudioDevice> speakers;
};

/// Plays a sine into an output stream of any float or integer format the mix uses.
class TonePlayer {
 public:
  // Failures are recorded as non-fatal expectations and leave stream_ null, so callers must check
  // playing() before relying on the tone.
  TonePlayer(AudioDevice& device, float frequency, float amplitude) {
    auto config = device.default_output_config();
    EXPECT_TRUE(config) << config.error();
    if (!config) return;
    config_ = *config;
    // The callback captures this, so it reads config_ and frame_; stream_ is declared last and is
    // therefore destroyed before them.
    auto stream = device.build_output_stream(
        config_, [this, frequency, amplitude](const OutputBlock& block) { fill(block, frequency, amplitude); },
        [](const std::string&) {});
    EXPECT_TRUE(stream) << stream.error();
    if (!stream) return;
    auto played = (*stream)->play();
    EXPECT_TRUE(played) << played.error();
    stream_ = std::move(*stream);
  }
  bool playing() const { return stream_ != nullptr; }
  std::uint64_t frames_played() const { return frame_.load(); }

 private:
  void fill(const OutputBlock& block, float frequency, float amplitude) {
    // Samples are interleaved. The channel count is clamped to at least 1 so the division cannot
    // be by zero; for example 960 stereo samples give 480 frames.
    const std::size_t channels = std::max<std::uint16_t>(config_.channels, 1);
    const std::size_t frames = block.samples / channels;
    // frame_ carries the absolute frame index across blocks, so each block continues the sine
    // without a phase jump. It is atomic because frames_played reads it from the test thread.
    std::uint64_t frame = frame_.load();
    for (std::size_t f = 0; f < frames; ++f, ++frame) {
      // The phase comes from the absolute frame: at 48000 Hz, a 1000 Hz tone at frame 12 has phase
      // 2π·1000·12/48000 = π/2, its peak.
      const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(frame) /
                                            config_.sample_rate);
      for (std::size_t c = 0; c < channels; ++c) write(block, f * channels + c, v);
    }
    frame_.store(frame);
  }
  static void write(const OutputBlock& block, std::size_t i, double v) {
    switch (block.format) {
      case SampleFormat::F32: block.as<SampleFormat::F32>()[i] = static_cast<float>(v); break;
      // Scales to the full integer range; an amplitude of 0.5 becomes 16383 as I16.
      case SampleFormat::I16: block.as<SampleFormat::I16>()[i] = static_cast<std::int16_t>(v * 32767); break;
      case SampleFormat::I32: block.as<SampleFormat::I32>()[i] = static_cast<std::int32_t>(v * 2147483647.0); break;
      // Any other format leaves the block as it is.
      default: break;
    }
  }

  StreamConfig config_;
  std::atomic<std::uint64_t> frame_{0};
  std::unique_ptr<AudioStream> stream_;
};

TEST(WasapiResults, NameTheFailureAndItsCode) {
  // hresult_text appends the code as eight hex digits in parentheses to the message; for
  // E_ACCESSDENIED the expected text is built from system_message rather than written out.
  EXPECT_EQ(hresult_text(E_ACCESSDENIED), system_message(static_cast<DWORD>(E_ACCESSDENIED)) + " (0x80070005)");
  EXPECT_EQ(hresult_text(static_cast<HRESULT>(0x88890004)),
            "The audio endpoint device has been unplugged, or the audio hardware or associated hardware resources have "
            "been reconfigured, disabled, removed, or otherwise made unavailable for use. (0x88890004)");
}

TEST_F(Wasapi, ListsEndpointsWithTheirIdsNamesAndMixFormats) {
  auto id = monitor->id();
  ASSERT_TRUE(id) << id.error();
  // rfind with position 0 is a prefix test: capture ids start with "{0.0.1." and render ids with
  // "{0.0.0.".
  EXPECT_EQ(id->rfind("{0.0.1.", 0), 0u) << *id;
  auto speaker_id = speakers->id();
  ASSERT_TRUE(speaker_id);
  EXPECT_EQ(speaker_id->rfind("{0.0.0.", 0), 0u) << *speaker_id;

  auto input = monitor->default_input_config();
  ASSERT_TRUE(input) << input.error();
  EXPECT_GT(input->sample_rate, 0u);
  EXPECT_GT(input->channels, 0);
  auto output = speakers->default_output_config();
  ASSERT_TRUE(output) << output.error();

  // The wrong direction is refused both ways: a capture endpoint has no output config, and a
  // render endpoint builds no input stream.
  EXPECT_FALSE(monitor->default_output_config());
  EXPECT_FALSE(speakers->build_input_stream(*output, [](const InputBlock&) {}, [](const std::string&) {}));
  auto outputs = devices->output_devices();
  ASSERT_TRUE(outputs);
  EXPECT_FALSE(outputs->empty());
}

TEST_F(Wasapi, WhatIsPlayedIntoTheSinkComesBackOnItsMonitor) {
  auto config = monitor->default_input_config();
  ASSERT_TRUE(config) << config.error();
  // The capture callback below reads blocks only as F32, so any other mix format ends the test
  // here.
  ASSERT_EQ(config->format, SampleFormat::F32) << "the mix format of the PulseAudio driver";

  std::mutex lock;
  std::vector<float> captured;
  std::atomic<bool> failed{false};
  auto input = monitor->build_input_stream(
      *config,
      [&](const InputBlock& block) {
        // The callback runs on the audio thread; the lock guards captured against the polling
        // loop.
        std::scoped_lock guard(lock);
        for (float x : block.as<SampleFormat::F32>()) captured.push_back(x);
      },
      [&](const std::string&) { failed = true; });
  ASSERT_TRUE(input) << input.error();
  TonePlayer tone(*speakers, 1000.0f, 0.5f);
  ASSERT_TRUE(tone.playing());
  // Capture starts after the tone is already playing.
  ASSERT_TRUE((*input)->play());

  // Two seconds of interleaved samples; at 48000 Hz in stereo that is 48000·2·2 = 192000.
  const std::size_t wanted = static_cast<std::size_t>(config->sample_rate) * config->channels * 2;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    {
      std::scoped_lock guard(lock);
      if (captured.size() >= wanted) break;
    }
    // The loop polls every 20 ms and fails once 20 s have passed without enough samples.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the monitor delivered too little";
    std::this_thread::sleep_for(20ms);
  }
  // Destroys the capture stream; the tone keeps playing until TonePlayer leaves scope.
  input->reset();
  EXPECT_FALSE(failed.load());
  EXPECT_GT(tone.frames_played(), config->sample_rate) << "the render stream asked for a second of audio";

  std::vector<float> tail;
  {
    std::scoped_lock guard(lock);
    // Keeps only the last second (wanted / 2 samples), away from the start of the capture.
    tail.assign(captured.end() - static_cast<std::ptrdiff_t>(wanted / 2), captured.end());
  }
  const std::vector<float> mono = audio::dsp::mix_to_mono(tail, config->channels);
  const std::vector<float> power = audio::dsp::averaged_power_spectrum(mono, 4096);
  const std::size_t peak = static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
  // Bin k stands for k·rate/4096 Hz; at 48000 Hz, 1000 Hz falls at bin 85.3, and the tolerance of
  // two bins is about 23.4 Hz.
  EXPECT_NEAR(static_cast<double>(peak) * config->sample_rate / 4096, 1000.0, 2.0 * config->sample_rate / 4096);
  // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354, and 20·log10(0.354) ≈ −9.03 dBFS.
  EXPECT_NEAR(audio::dsp::rms_dbfs(mono), -9.03f, 1.0f) << "a sine of amplitude 0.5";
}

TEST_F(Wasapi, TheCaptureEngineStreamsTheMonitor) {
  auto id = monitor->id();
  ASSERT_TRUE(id);
  TonePlayer tone(*speakers, 1000.0f, 0.5f);
  ASSERT_TRUE(tone.playing());

  audio::AudioEngine engine;
  auto frames = std::make_shared<morlinex::testing::RecordingChannel>();
  // The engine sends each analysed frame as a JSON message into the recording channel.
  auto status = audio::spawn_capture_engine(engine, *devices, *id, audio::model::CaptureMode::Shared, 4096,
                                            shell::Channel<audio::model::AudioFrame>(frames));
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->device_name, monitor_name);
  EXPECT_EQ(status->bit_depth, 32);

  // The server starts the monitor with about a second of silence; then the tone.
  bool heard = false;
  // Waits for 30 more frames at a time, up to 1200, and each time checks only the latest frame;
  // every wait may take up to 20 s.
  for (std::size_t count = 30; !heard && count <= 1200; count += 30) {
    const auto got = frames->wait_for(count, 20s);
    ASSERT_GE(got.size(), count) << "frames stopped coming";
    const auto last = morlinex::testing::parse_or_fail(got.back());
    heard = std::fabs(last.find("dominantHz")->as_number().f - 1000.0) < 11.7;
    if (heard) {
      // rmsDb is an array; the test reads its first entry.
      EXPECT_NEAR(last.find("rmsDb")->items()[0].as_number().f, -9.03, 0.5);
    }
  }
  EXPECT_TRUE(heard) << "no frame found the 1 kHz tone within 20 s";
  audio::stop_capture(engine);
  // After stop_capture, no capture status is reported.
  EXPECT_FALSE(audio::capture_status(engine));
}

/// The descriptions of this process's threads, as a debugger shows their names.
std::vector<std::wstring> thread_descriptions() {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time rather than linked; where kernel32 lacks the function, the list comes
  // back empty.
  const auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::vector<std::wstring> names;
  if (get_description == nullptr) return names;
  // The snapshot covers the threads of every process, so it is filtered below to this process's
  // id.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    PWSTR text = nullptr;
    // The description buffer belongs to the caller and is freed with LocalFree.
    if (SUCCEEDED(get_description(thread, &text)) && text != nullptr) {
      names.emplace_back(text);
      LocalFree(text);
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return names;
}

// Counts whole-string matches only.
int threads_named(const std::wstring& name) {
  const auto names = thread_descriptions();
  return static_cast<int>(std::count(names.begin(), names.end(), name));
}

/// The engine on the sink's monitor, past the second of silence the server starts it with.
class WasapiLoop : public Wasapi {
 protected:
  void SetUp() override {
    Wasapi::SetUp();
    // The base SetUp may have skipped or failed, leaving monitor null, so nothing below may run.
    if (IsSkipped() || HasFatalFailure()) return;
    auto id = monitor->id();
    ASSERT_TRUE(id);
    auto status = audio::spawn_capture_engine(engine, *devices, *id, audio::model::CaptureMode::Shared, 4096,
                                              shell::Channel<audio::model::AudioFrame>(frames));
    ASSERT_TRUE(status) << status.error().message;
    rate = status->sample_rate;
    auto speaker_id = speakers->id();
    ASSERT_TRUE(speaker_id);
    sink_id = *speaker_id;
    // Waits out the server's initial second of silence on the monitor.
    std::this_thread::sleep_for(1500ms);
  }
  void TearDown() override { audio::stop_capture(engine); }

  // Declared before engine, so the engine is destroyed first.
  std::shared_ptr<morlinex::testing::RecordingChannel> frames = std::make_shared<morlinex::testing::RecordingChannel>();
  audio::AudioEngine engine;
  std::uint32_t rate = 0;
  std::string sink_id;
};

TEST_F(WasapiLoop, APlayedClipIsHeardOnTheMonitor) {
  // Six seconds of 1 kHz sine at amplitude 0.5, mono, at the engine's sample rate.
  std::vector<float> clip(static_cast<std::size_t>(rate) * 6);
  for (std::size_t k = 0; k < clip.size(); ++k) {
    clip[k] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / rate));
  }
  auto worker = audio::recorder::start_playback(*devices, sink_id, std::move(clip), 1, rate);
  ASSERT_TRUE(worker) << worker.error().message;
  // The worker thread's name is checked while it is running.
  EXPECT_EQ(threads_named(L"morlinex-playback"), 1) << "the whole name, as Windows keeps it";
  bool heard = false;
  for (int attempt = 0; attempt < 8 && !heard; ++attempt) {
    auto captured = audio::capture_for_test(engine, 0.5f);
    ASSERT_TRUE(captured) << captured.error().message;
    const auto mono = audio::dsp::mix_to_mono(captured->samples, captured->channels);
    // −12 dBFS sits 3 dB below the expected −9.03, so silence fails the test and the tone passes
    // it; there are up to eight attempts.
    heard = audio::dsp::rms_dbfs(mono) > -12.0f;
    if (heard) {
      EXPECT_NEAR(audio::dsp::rms_dbfs(mono), -9.03f, 1.0f) << "a sine of amplitude 0.5";
    }
  }
  EXPECT_TRUE(heard) << "the clip never reached the monitor";
  worker->stop();
  // The thread is gone by the time stop() returns.
  EXPECT_EQ(threads_named(L"morlinex-playback"), 0);
}

TEST_F(WasapiLoop, RoundTripLatencyFindsTheClicksOfTheSink) {
  auto result = audio::run_round_trip_latency(engine, *devices, sink_id);
  ASSERT_TRUE(result) << result.error().message;
  // At least three clicks, each with a delay from 0 up to but not including 400 ms.
  EXPECT_GE(result->clicks_detected, 3u);
  for (float delay : result->per_click_ms) {
    EXPECT_GE(delay, 0.0f);
    EXPECT_LT(delay, 400.0f);
  }
}

TEST_F(WasapiLoop, AMonitorOfTheSinkRunsUntilStopped) {
  audio::recorder::WorkerSlot slot;
  // Silent (volume 0): the monitor of the sink played into the sink cannot ring.
  auto started = audio::recorder::spawn_monitor(engine, slot, *devices, sink_id, 100, 0.0f);
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(threads_named(L"morlinex-monitor"), 1);
  // A second spawn on the same slot must stop and join the first worker, so only one thread with
  // that name exists.
  auto again = audio::recorder::spawn_monitor(engine, slot, *devices, "", 0, 0.0f);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(threads_named(L"morlinex-monitor"), 1) << "the first was stopped and joined";
  // Stopping the slot ends its only worker.
  audio::recorder::stop_worker(slot);
  EXPECT_EQ(threads_named(L"morlinex-monitor"), 0);
}

}  // namespace
}  // namespace morlinex::platform::win32
