#pragma once
// A simulated Core Audio endpoint API: endpoints, properties, mix formats and the
// exclusive formats each one accepts come from the machine profile, and every call
// that can fail on Windows can be made to fail with a chosen HRESULT.
//
//   "audioEndpoints": {
//     "createEnumerator": FAILURE,                          // CoCreateInstance fails
//     "capture": {                                          // and "render"
//       "enumAudioEndpoints": FAILURE, "getCount": FAILURE,
//       "defaults": {"console": "ID" | null | FAILURE, "communications": ...},
//       "endpoints": [{
//         "id": "ID" | "idUnits": [UTF-16 units], "getId": FAILURE, "item": FAILURE,
//         "state": 1, "getState": FAILURE, "openPropertyStore": FAILURE,
//         "properties": {"friendlyName" | "formFactor" | "disableSysFx":
//                          {"vt": "VT_LPWSTR" | "VT_BSTR" | "VT_I4" | "VT_UI4" | "VT_UINT" | "VT_EMPTY" | N,
//                           "value": TEXT | NUMBER | null, "units": [UTF-16 units]} | {"getValue": FAILURE}},
//         "activate": FAILURE, "getMixFormat": FAILURE,
//         "mixFormat": null | {"formatTag", "channels", "samplesPerSec", "bitsPerSample",
//                              "subFormat": "pcm" | "float" | "{GUID}"},
//         "exclusive": [{"samplesPerSec", "bitsPerSample", "channels", "hresult"?}]   // accepted formats
//       }]
//     }
//   }
//   FAILURE = {"hresult": "0x88890004" | NUMBER, "description": "text"?}
//
// A missing property reads as VT_EMPTY, as on Windows.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/read.h"
#include "platform/core_audio.h"

namespace morlinex::platform::sim {

class SimCoreAudio final : public core_audio::CoreAudio {
 public:
  using Failure = std::optional<core_audio::ComError>;

  struct Property {
    Failure get_value;
    core_audio::PropValue value;
  };

  struct AcceptedFormat {
    std::uint32_t samples_per_sec = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t channels = 0;
    std::int32_t hresult = core_audio::s_ok;
  };

  struct EndpointSetup {
    std::u16string id;
    Failure item, get_id, get_state, open_property_store, activate, get_mix_format;
    std::uint32_t state = 1;
    std::map<std::string, Property> properties;  // by profile name
    std::optional<core_audio::WaveFormat> mix_format;
    std::vector<AcceptedFormat> exclusive;
  };

  /// Which endpoint a default role points at: an id, nothing, or a failing lookup.
  using DefaultSetup = std::variant<std::monostate, std::u16string, core_audio::ComError>;

  struct FlowSetup {
    Failure enum_audio_endpoints, get_count;
    DefaultSetup console_default, communications_default;
    std::vector<EndpointSetup> endpoints;
  };

  struct Setup {
    Failure create_enumerator;
    FlowSetup capture, render;
  };

  /// One IsFormatSupported call as the endpoint received it.
  struct Probe {
    std::u16string endpoint_id;
    core_audio::WaveFormatExtensible format;
  };

  SimCoreAudio();
  void set_setup(Setup setup);
  json::ReadStatus load_profile_section(const json::Value& section);

  /// Every exclusive-format question asked so far, in order.
  std::vector<Probe> probes() const;
  /// Handles (enumerators, collections, endpoints, stores, clients) not yet released.
  int live_objects() const;
  /// How often initialize_com was called.
  int com_initialisations() const;

  void initialize_com() override;
  core_audio::ComResult<std::unique_ptr<core_audio::DeviceEnumerator>> create_device_enumerator() override;

  /// The books every handle reports to (shared with handles that may outlive a call).
  struct Books {
    mutable std::mutex mutex;
    std::vector<Probe> probes;
    int live_objects = 0;
    int com_initialisations = 0;
  };

 private:
  std::shared_ptr<const Setup> setup_;
  std::shared_ptr<Books> books_;
};

/// A desktop with a USB microphone, a disabled line input, an unplugged headset and
/// speakers, headphones and a monitor's audio.
SimCoreAudio::Setup default_core_audio_setup();

}  // namespace morlinex::platform::sim
