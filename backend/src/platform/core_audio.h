#pragma once
// The Windows Core Audio endpoint API (the multimedia device enumerator, endpoints,
// their property stores and audio clients), call for call, so that the endpoint
// listing keeps its exact sequence of calls and fallbacks on every platform. Objects
// are released when their handles are destroyed.
//
// This is not the audio device layer that opens streams; it only inspects endpoints.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morlinex::platform::core_audio {

/// A failed call: its HRESULT and the system's text for it, already in the form
/// "<description> (0xXXXXXXXX)" (only the parenthesised code when there is no description).
struct ComError {
  std::int32_t hresult = 0;
  std::string text;

  friend bool operator==(const ComError&, const ComError&) = default;
};

template <class T>
using ComResult = std::expected<T, ComError>;

/// "0x8889000A": 0x and eight upper-case hexadecimal digits.
std::string format_hresult(std::int32_t hresult);
/// The text of a ComError from the description that the system gives (possibly empty).
std::string com_error_text(std::string_view description, std::int32_t hresult);

inline constexpr std::int32_t s_ok = 0;
inline constexpr std::int32_t s_false = 1;

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  friend bool operator==(const Guid&, const Guid&) = default;
};

inline constexpr Guid ksdataformat_subtype_pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr Guid ksdataformat_subtype_ieee_float = {0x00000003, 0x0000, 0x0010,
                                                         {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

struct PropertyKey {
  Guid fmtid;
  std::uint32_t pid = 0;

  friend bool operator==(const PropertyKey&, const PropertyKey&) = default;
};

inline constexpr PropertyKey pkey_device_friendly_name = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
inline constexpr PropertyKey pkey_audio_endpoint_form_factor = {
    {0x1DA5D803, 0xD492, 0x4EDD, {0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E}}, 0};
inline constexpr PropertyKey pkey_audio_endpoint_disable_sys_fx = {
    {0x1DA5D803, 0xD492, 0x4EDD, {0x8C, 0x23, 0xE0, 0xC0, 0xFF, 0xEE, 0x7F, 0x0E}}, 5};

// Windows' EDataFlow and ERole values.
enum class DataFlow : std::uint8_t { Render = 0, Capture = 1 };
enum class Role : std::uint8_t { Console = 0, Communications = 2 };

inline constexpr std::uint32_t device_statemask_all = 0xF;

// VARTYPE values the listing distinguishes.
inline constexpr std::uint16_t vt_empty = 0;
inline constexpr std::uint16_t vt_i4 = 3;
inline constexpr std::uint16_t vt_bstr = 8;
inline constexpr std::uint16_t vt_ui4 = 19;
inline constexpr std::uint16_t vt_uint = 23;
inline constexpr std::uint16_t vt_lpwstr = 31;

/// A property value copied out of its PROPVARIANT (which is cleared by then).
struct PropValue {
  std::uint16_t vt = vt_empty;
  /// VT_LPWSTR and VT_BSTR: the UTF-16 units; none for a null VT_LPWSTR pointer.
  std::optional<std::u16string> text;
  /// VT_I4, VT_UI4 and VT_UINT: the 32 bits of the value.
  std::uint32_t bits = 0;
};

inline constexpr std::uint16_t wave_format_pcm = 1;
inline constexpr std::uint16_t wave_format_ieee_float = 3;
inline constexpr std::uint16_t wave_format_extensible = 0xFFFE;

/// WAVEFORMATEX, and the sub-format of WAVEFORMATEXTENSIBLE when the format has one.
struct WaveFormat {
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t cb_size = 0;
  std::optional<Guid> sub_format;
};

/// WAVEFORMATEXTENSIBLE, field for field.
struct WaveFormatExtensible {
  std::uint16_t format_tag = wave_format_extensible;
  std::uint16_t channels = 0;
  std::uint32_t samples_per_sec = 0;
  std::uint32_t avg_bytes_per_sec = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint16_t cb_size = 0;
  std::uint16_t valid_bits_per_sample = 0;
  std::uint32_t channel_mask = 0;
  Guid sub_format;

  friend bool operator==(const WaveFormatExtensible&, const WaveFormatExtensible&) = default;
};

/// IAudioClient.
class AudioClient {
 public:
  virtual ~AudioClient() = default;
  /// GetMixFormat; none when the call succeeds without a format. The system's copy is freed.
  virtual ComResult<std::optional<WaveFormat>> mix_format() = 0;
  /// IsFormatSupported in exclusive mode (no closest match): the HRESULT as returned.
  virtual std::int32_t is_format_supported_exclusive(const WaveFormatExtensible& format) = 0;
};

/// IPropertyStore.
class PropertyStore {
 public:
  virtual ~PropertyStore() = default;
  virtual ComResult<PropValue> value(const PropertyKey& key) = 0;
};

/// IMMDevice.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  /// GetId: the id's UTF-16 units (the system's buffer is freed).
  virtual ComResult<std::u16string> id() = 0;
  /// GetState: the DEVICE_STATE_* value.
  virtual ComResult<std::uint32_t> state() = 0;
  /// OpenPropertyStore with read access.
  virtual ComResult<std::unique_ptr<PropertyStore>> open_property_store() = 0;
  /// Activate for IAudioClient, CLSCTX_ALL, no activation parameters.
  virtual ComResult<std::unique_ptr<AudioClient>> activate_audio_client() = 0;
};

/// IMMDeviceCollection.
class EndpointCollection {
 public:
  virtual ~EndpointCollection() = default;
  virtual ComResult<std::uint32_t> count() = 0;
  virtual ComResult<std::unique_ptr<Endpoint>> item(std::uint32_t index) = 0;
};

/// IMMDeviceEnumerator.
class DeviceEnumerator {
 public:
  virtual ~DeviceEnumerator() = default;
  virtual ComResult<std::unique_ptr<EndpointCollection>> enum_audio_endpoints(DataFlow flow,
                                                                              std::uint32_t state_mask) = 0;
  virtual ComResult<std::unique_ptr<Endpoint>> default_audio_endpoint(DataFlow flow, Role role) = 0;
};

/// The entry point: COM on the calling thread and the enumerator's class.
class CoreAudio {
 public:
  virtual ~CoreAudio() = default;
  /// CoInitializeEx for the multithreaded apartment on the calling thread; never undone.
  /// Its result does not matter: the thread may already be initialised in either model.
  virtual void initialize_com() = 0;
  /// CoCreateInstance of the multimedia device enumerator (CLSCTX_ALL). Never gives a
  /// null enumerator: a success without one is reported as a failure.
  virtual ComResult<std::unique_ptr<DeviceEnumerator>> create_device_enumerator() = 0;
};

}  // namespace morlinex::platform::core_audio
