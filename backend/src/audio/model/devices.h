#pragma once
// The audio endpoint inventory that list_audio_devices answers, with its wire forms.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.h"
#include "json/write.h"

namespace morlinex::audio::model {

/// Capture vs render endpoint.
enum class EndpointDirection : std::uint8_t { Capture, Render };

/// Friendly endpoint form factor derived from `PKEY_AudioEndpoint_FormFactor`.
enum class FormFactor : std::uint8_t {
  Speakers,
  Headphones,
  Headset,
  Microphone,
  Handset,
  LineLevel,
  Spdif,
  DigitalAudioDisplay,
  RemoteNetwork,
  Unknown,
};

/// Endpoint readiness state.
enum class DeviceState : std::uint8_t { Active, Disabled, NotPresent, Unplugged };

/// Whether samples are floating-point or integer PCM.
enum class SampleType : std::uint8_t { Float, Pcm };

inline constexpr std::array<std::string_view, 2> endpoint_direction_wire_names = {"capture", "render"};
inline constexpr std::array<std::string_view, 10> form_factor_wire_names = {
    "Speakers", "Headphones", "Headset",      "Microphone", "Handset", "LineLevel",
    "Spdif",    "DigitalAudioDisplay", "RemoteNetwork", "Unknown"};
inline constexpr std::array<std::string_view, 4> device_state_wire_names = {"Active", "Disabled", "NotPresent",
                                                                             "Unplugged"};
inline constexpr std::array<std::string_view, 2> sample_type_wire_names = {"float", "pcm"};

/// Shared-mode mix format (what applications receive by default).
struct MixFormat {
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t bit_depth = 0;
  std::uint16_t channels = 0;
  SampleType sample_type = SampleType::Pcm;

  friend bool operator==(const MixFormat&, const MixFormat&) = default;
};

/// One probed exclusive-mode format (SOT §7.1): a sample-rate × bit-depth cell
/// and whether the endpoint accepts it.
struct ExclusiveFormatSupport {
  std::uint32_t sample_rate = 0;  // Hz
  std::uint16_t bit_depth = 0;
  bool supported = false;

  friend bool operator==(const ExclusiveFormatSupport&, const ExclusiveFormatSupport&) = default;
};

/// A single audio endpoint and everything the UI shows for it.
struct AudioDeviceInfo {
  /// Stable WASAPI endpoint id; also the device id string of the audio device layer.
  std::string id;
  std::string name;
  EndpointDirection direction = EndpointDirection::Capture;
  FormFactor form_factor = FormFactor::Unknown;
  bool is_default = false;
  bool is_communications_default = false;
  DeviceState state = DeviceState::NotPresent;
  /// `None` when the endpoint could not be activated (e.g. in use exclusively).
  std::optional<MixFormat> mix_format;
  std::vector<ExclusiveFormatSupport> exclusive_formats;
  /// `Some(true/false)` when the "Audio enhancements" flag is readable,
  /// `None` when Windows does not expose it (SOT §7.1 "where readable").
  std::optional<bool> audio_enhancements_enabled;

  friend bool operator==(const AudioDeviceInfo&, const AudioDeviceInfo&) = default;
};

/// The full endpoint inventory returned by `list_audio_devices`.
struct AudioDevices {
  std::vector<AudioDeviceInfo> capture;
  std::vector<AudioDeviceInfo> render;

  friend bool operator==(const AudioDevices&, const AudioDevices&) = default;
};

void write_json(json::Writer& w, EndpointDirection v);
void write_json(json::Writer& w, FormFactor v);
void write_json(json::Writer& w, DeviceState v);
void write_json(json::Writer& w, SampleType v);
void write_json(json::Writer& w, const MixFormat& v);
void write_json(json::Writer& w, const ExclusiveFormatSupport& v);
void write_json(json::Writer& w, const AudioDeviceInfo& v);
void write_json(json::Writer& w, const AudioDevices& v);

/// Writes `key` and, as its value, the array of the endpoints.
void serialize_audio_device_infos(json::Writer& w, std::string_view key, const std::vector<AudioDeviceInfo>& infos);

json::ReadResult<EndpointDirection> read_endpoint_direction(const json::Value& v);
json::ReadResult<FormFactor> read_form_factor(const json::Value& v);
json::ReadResult<DeviceState> read_device_state(const json::Value& v);
json::ReadResult<SampleType> read_sample_type(const json::Value& v);
json::ReadResult<MixFormat> read_mix_format(const json::Value& v);
json::ReadResult<ExclusiveFormatSupport> read_exclusive_format_support(const json::Value& v);
json::ReadResult<AudioDeviceInfo> read_audio_device_info(const json::Value& v);
json::ReadResult<AudioDevices> read_audio_devices(const json::Value& v);

}  // namespace morlinex::audio::model
