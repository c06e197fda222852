#pragma once
// The audio devices of a simulated machine. Input devices play a configured signal,
// output devices consume what their streams are given, and a loopback pair carries
// what is played into an output back to an input after a delay, with a gain and an
// optional low-pass (a cable, or the room between speakers and a microphone).
//
// Streams run in real time on a thread of their own and call their data callback with
// blocks of about 10 ms in the stream's sample format. A test can add devices, change
// the default ones, inject failures (listing, default format, build, start) and unplug
// a device while it streams.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "platform/audio_devices.h"

namespace morlinex::platform::sim {

struct SimSine {
  float frequency_hz = 1000.0f;
  float amplitude = 1.0f;  // peak, full scale = 1
};

/// What an input device hears; the parts add up.
struct SimSignal {
  /// Channel c plays sines[min(c, size − 1)]; none: no tone.
  std::vector<SimSine> sines;
  float noise_amplitude = 0.0f;  // uniform white noise in ±amplitude
  std::uint64_t noise_seed = 1;
  float dc_offset = 0.0f;
  /// Interleaved in the stream's channel count, played from the stream's first frame.
  std::vector<float> samples;
  bool loop_samples = true;
  /// One NaN in this frame of this channel.
  std::optional<std::uint64_t> nan_at_frame;
  std::uint16_t nan_channel = 0;
};

enum class SimDirection : std::uint8_t { Input, Output };

struct SimDeviceSetup {
  std::string id;
  std::optional<std::string> name;  // none: the layer has no description
  SimDirection direction = SimDirection::Input;
  StreamConfig config{48000, 2, SampleFormat::F32};
  SimSignal signal;  // inputs only
  bool id_unreadable = false;
  std::optional<std::string> fail_default_config;
  std::optional<std::string> fail_build;
  std::optional<std::string> fail_start;
  /// Starting a stream takes this long (a driver that hangs).
  double start_delay_secs = 0.0;
  /// A stream error this long after the stream started (the device goes away).
  std::optional<double> error_after_secs;
  std::string error_text = default_unplug_text;

  static constexpr const char* default_unplug_text =
      "The audio endpoint device has been unplugged, or the audio hardware or associated hardware resources have "
      "been reconfigured, disabled, removed, or otherwise made unavailable for use. (0x88890004)";
};

struct SimLoopbackSetup {
  std::string output_id;
  std::string input_id;
  double delay_secs = 0.010;
  float gain = 1.0f;
  std::optional<float> low_pass_hz;
};

/// Counts of the streams built on this machine, for the tests.
struct SimStreamCounts {
  int open_inputs = 0;
  int open_outputs = 0;
  int most_open_inputs = 0;  // the high-water mark since the machine was made
  int inputs_built = 0;
  int outputs_built = 0;
};

class SimAudio final : public AudioDevices {
 public:
  SimAudio();
  ~SimAudio() override;

  void clear();
  void add_device(SimDeviceSetup setup);
  /// Replaces the signal of an input device for streams built from now on.
  void set_signal(std::string_view id, SimSignal signal);
  /// None: the machine has no default device of that direction.
  void set_default_input(std::optional<std::string> id);
  void set_default_output(std::optional<std::string> id);
  void add_loopback(SimLoopbackSetup link);
  /// Listing the devices fails with this text (none: it works).
  void fail_listing(std::optional<std::string> text);
  /// The device leaves the machine; its running streams report `text` once and stop.
  void unplug(std::string_view id, std::string text = SimDeviceSetup::default_unplug_text);
  SimStreamCounts stream_counts() const;

  /// "audio": {"inputs": [device...], "outputs": [device...], "loopbacks": [link...],
  ///           "failListing": "text"}; a device: {"id", "name" (text or null),
  ///           "sampleRate", "channels", "format" ("i8" … "f64"), "default": bool,
  ///           "idUnreadable", "failDefaultConfig", "failBuild", "failStart", "startDelaySecs",
  ///           "errorAfterSecs", "errorText", "signal": {"sines": [{"frequencyHz",
  ///           "amplitude"}], "noise": {"amplitude", "seed"}, "dcOffset", "samples": [...],
  ///           "loop", "nanAtFrame", "nanChannel"}}; a link: {"output", "input",
  ///           "delayMs", "gain", "lowPassHz"}. The section replaces the default devices.
  json::ReadStatus load_profile_section(const json::Value& section);

  std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> input_devices() override;
  std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> output_devices() override;
  std::unique_ptr<AudioDevice> default_input_device() override;
  std::unique_ptr<AudioDevice> default_output_device() override;

  struct Core;

 private:
  std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> list(SimDirection direction);
  std::unique_ptr<AudioDevice> default_device(SimDirection direction);

  std::shared_ptr<Core> core_;
};

/// The default machine: a microphone that hears a quiet tone and, through the room, the
/// speakers; the speakers; a display's audio output. Ids and names are those of the
/// default machine's endpoint listing.
void load_default_audio(SimAudio& audio);

inline constexpr const char* sim_microphone_id = "{0.0.1.00000000}.{4f6b1c2e-8d3a-4b5e-9f10-2a7c3e5d6b81}";
inline constexpr const char* sim_speakers_id = "{0.0.0.00000000}.{2b4d6f81-a3c5-4e7f-9b1d-3f5a7c9e1b2d}";
inline constexpr const char* sim_display_audio_id = "{0.0.0.00000000}.{c3e5a7b9-d1f2-4a6c-8e0b-2d4f6a8c0e1f}";

}  // namespace morlinex::platform::sim
