/*
 * Lists the machine's capture and render endpoints through Core Audio as AudioDeviceInfo values.
 * list_audio_devices creates the enumerator, and list_endpoints reads the console and
 * communications defaults before describing every endpoint in every state. Each description reads
 * the endpoint's property store and, through an audio client, its mix format; only capture
 * endpoints are probed for exclusive-mode formats. Property and client failures fall back to
 * defaults, while enumeration failures fail the whole listing.
 */
#include "audio/endpoints/endpoints.h"

#include <algorithm>
#include <memory>

#include "text/utf.h"

namespace morlinex::audio {

namespace ca = platform::core_audio;
using model::AudioDeviceInfo;
using model::DeviceState;
using model::FormFactor;

namespace {

/// UTF-16 to UTF-8, or none when the units are not well-formed UTF-16 (lone surrogates).
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view units) {
  // A high surrogate must be followed by a low one and the pair is skipped as a unit, while a low
  // surrogate seen alone fails.
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    }
  }
  // Well-formed, so the lossy conversion replaces nothing.
  return text::utf16_to_utf8_lossy(units);
}

// Any of the three integer variant types is accepted, and the value is read from bits either way.
bool is_integer_type(std::uint16_t vt) { return vt == ca::vt_i4 || vt == ca::vt_ui4 || vt == ca::vt_uint; }

std::optional<std::string> friendly_name_from(const ca::PropValue& value) {
  if (value.vt == ca::vt_lpwstr) {
    // An LPWSTR with no text counts as no name, and describe_endpoint then substitutes its
    // placeholder.
    if (!value.text) return std::nullopt;
    return utf16_to_utf8_strict(*value.text);
  }
  // A BSTR goes through the lossy conversion, with a missing string read as empty, unlike the
  // strict LPWSTR path.
  if (value.vt == ca::vt_bstr) return text::utf16_to_utf8_lossy(value.text.value_or(u""));
  return std::nullopt;
}

FormFactor form_factor_from(const ca::PropValue& value) {
  if (!is_integer_type(value.vt)) return FormFactor::Unknown;
  return form_factor_from_windows(value.bits);
}

std::optional<bool> enhancements_from(const ca::PropValue& value) {
  // The property disables the system effects when non-zero.
  if (!is_integer_type(value.vt)) return std::nullopt;
  // So 0 gives true and 1 gives false.
  return value.bits == 0;
}

struct EndpointProperties {
  std::optional<std::string> name;
  FormFactor form_factor = FormFactor::Unknown;
  std::optional<bool> audio_enhancements_enabled;
};

EndpointProperties read_properties(ca::Endpoint& endpoint) {
  EndpointProperties out;
  auto store = endpoint.open_property_store();
  // With no store every property keeps its default: no name, an Unknown form factor and unknown
  // enhancements.
  if (!store) return out;
  if (auto v = (*store)->value(ca::pkey_device_friendly_name)) out.name = friendly_name_from(*v);
  if (auto v = (*store)->value(ca::pkey_audio_endpoint_form_factor)) out.form_factor = form_factor_from(*v);
  if (auto v = (*store)->value(ca::pkey_audio_endpoint_disable_sys_fx)) {
    out.audio_enhancements_enabled = enhancements_from(*v);
  }
  return out;
}

// Without a client, a probe still reports every rate and depth cell as unsupported, so the grid
// keeps its shape.
std::vector<model::ExclusiveFormatSupport> unsupported_probe_cells() {
  std::vector<model::ExclusiveFormatSupport> cells;
  for (std::uint32_t rate : probe_sample_rates) {
    for (std::uint16_t bits : probe_bit_depths) cells.push_back({rate, bits, false});
  }
  return cells;
}

std::vector<model::ExclusiveFormatSupport> probe_exclusive_formats(ca::AudioClient& client,
                                                                   std::uint16_t mix_channels) {
  std::vector<model::ExclusiveFormatSupport> cells;
  for (std::uint32_t rate : probe_sample_rates) {
    for (std::uint16_t bits : probe_bit_depths) {
      // Each cell is asked separately with the mix format's channel count, and the results keep
      // the rate-then-depth order.
      const std::int32_t hr = client.is_format_supported_exclusive(exclusive_probe_format(rate, bits, mix_channels));
      // S_FALSE would mean "only a closest match", which exclusive mode cannot use.
      cells.push_back({rate, bits, hr == ca::s_ok});
    }
  }
  return cells;
}

struct ClientFacts {
  std::optional<model::MixFormat> mix_format;
  std::vector<model::ExclusiveFormatSupport> exclusive_formats;
};

ClientFacts read_audio_client(ca::Endpoint& endpoint, bool probe) {
  ClientFacts out;
  auto client = endpoint.activate_audio_client();
  if (!client) {
    if (probe) out.exclusive_formats = unsupported_probe_cells();
    return out;
  }
  // Two channels are probed when the mix format cannot be read.
  std::uint16_t probe_channels = 2;
  // mix_format can succeed with no format, so both the call and the value are checked.
  if (auto format = (*client)->mix_format(); format && format->has_value()) {
    const ca::WaveFormat& f = **format;
    out.mix_format = model::MixFormat{f.samples_per_sec, f.bits_per_sample, f.channels, sample_type_of(f)};
    probe_channels = f.channels;
  }
  if (probe) out.exclusive_formats = probe_exclusive_formats(**client, probe_channels);
  return out;
}

std::optional<AudioDeviceInfo> describe_endpoint(ca::Endpoint& endpoint, model::EndpointDirection direction,
                                                 bool probe, const std::optional<std::string>& console_default,
                                                 const std::optional<std::string>& communications_default) {
  auto id_units = endpoint.id();
  if (!id_units) return std::nullopt;  // an endpoint without an id cannot be addressed: left out
  AudioDeviceInfo info;
  // An id that is not well-formed UTF-16 becomes an empty string instead of dropping the endpoint.
  info.id = utf16_to_utf8_strict(*id_units).value_or(std::string());
  info.direction = direction;
  auto state = endpoint.state();
  // A failed state query reads as NotPresent.
  info.state = state ? device_state_from_windows(*state) : DeviceState::NotPresent;
  EndpointProperties properties = read_properties(endpoint);
  info.name = properties.name.value_or("Unknown device");
  info.form_factor = properties.form_factor;
  info.audio_enhancements_enabled = properties.audio_enhancements_enabled;
  ClientFacts client = read_audio_client(endpoint, probe);
  info.mix_format = client.mix_format;
  info.exclusive_formats = std::move(client.exclusive_formats);
  // An endpoint is a default only when the default's id converted and equals this one's.
  info.is_default = console_default && *console_default == info.id;
  info.is_communications_default = communications_default && *communications_default == info.id;
  return info;
}

}  // namespace

// Prefixes the failing call's name to the COM error text, as a Device error.
AppError com_call_error(std::string_view call, const ca::ComError& error) {
  return AppError{ErrorCode::Device, std::string(call) + ": " + error.text};
}

FormFactor form_factor_from_windows(std::uint32_t value) {
  switch (value) {
    case 0: return FormFactor::RemoteNetwork;
    case 1: return FormFactor::Speakers;
    case 2: return FormFactor::LineLevel;
    case 3: return FormFactor::Headphones;
    case 4: return FormFactor::Microphone;
    case 5: return FormFactor::Headset;
    case 6: return FormFactor::Handset;
    // Digital passthrough has no counterpart in the model, so it reads as Unknown, as does any
    // value past 9.
    case 7: return FormFactor::Unknown;  // UnknownDigitalPassthrough
    case 8: return FormFactor::Spdif;
    case 9: return FormFactor::DigitalAudioDisplay;
    default: return FormFactor::Unknown;
  }
}

DeviceState device_state_from_windows(std::uint32_t value) {
  switch (value) {
    case 1: return DeviceState::Active;
    case 2: return DeviceState::Disabled;
    case 4: return DeviceState::NotPresent;
    default: return DeviceState::Unplugged;
  }
}

model::SampleType sample_type_of(const ca::WaveFormat& format) {
  if (format.format_tag == ca::wave_format_ieee_float) return model::SampleType::Float;
  // Extensible formats declare float through their sub-format GUID, and anything else, including
  // extensible PCM, counts as Pcm.
  if (format.format_tag == ca::wave_format_extensible && format.sub_format == ca::ksdataformat_subtype_ieee_float) {
    return model::SampleType::Float;
  }
  return model::SampleType::Pcm;
}

ca::WaveFormatExtensible exclusive_probe_format(std::uint32_t sample_rate, std::uint16_t bits,
                                                std::uint16_t mix_channels) {
  ca::WaveFormatExtensible f;
  f.format_tag = ca::wave_format_extensible;
  // Zero mix channels are raised to one, so the format describes at least one channel.
  f.channels = std::max<std::uint16_t>(mix_channels, 1);
  f.samples_per_sec = sample_rate;
  // Example: 2 channels of 24 bits give block_align 6 and, at 48,000 Hz, 288,000 bytes per second.
  f.block_align = static_cast<std::uint16_t>(f.channels * (bits / 8));
  f.avg_bytes_per_sec = sample_rate * f.block_align;
  f.bits_per_sample = bits;
  // 22 bytes of extension follow the base header: valid bits, channel mask and sub-format.
  f.cb_size = 22;
  f.valid_bits_per_sample = bits;
  // Front centre for mono, front left and right for stereo; more channels name no positions.
  f.channel_mask = mix_channels < 2 ? 0x4 : (mix_channels == 2 ? 0x3 : 0x0);
  f.sub_format = ca::ksdataformat_subtype_pcm;
  return f;
}

std::optional<std::string> default_endpoint_id(ca::DeviceEnumerator& enumerator, ca::DataFlow flow, ca::Role role) {
  auto endpoint = enumerator.default_audio_endpoint(flow, role);
  if (!endpoint) return std::nullopt;
  auto units = (*endpoint)->id();
  if (!units) return std::nullopt;
  // A default whose id is not valid UTF-16 is treated as no default.
  return utf16_to_utf8_strict(*units);
}

AppResult<std::vector<AudioDeviceInfo>> list_endpoints(ca::DeviceEnumerator& enumerator, ca::DataFlow flow,
                                                       model::EndpointDirection direction, bool probe) {
  // The defaults are read once per direction, before the endpoints, and compared by id in
  // describe_endpoint.
  const std::optional<std::string> console = default_endpoint_id(enumerator, flow, ca::Role::Console);
  const std::optional<std::string> communications = default_endpoint_id(enumerator, flow, ca::Role::Communications);
  // device_statemask_all includes disabled, absent and unplugged endpoints, not only active ones.
  auto collection = enumerator.enum_audio_endpoints(flow, ca::device_statemask_all);
  if (!collection) return std::unexpected(com_call_error("EnumAudioEndpoints", collection.error()));
  auto count = (*collection)->count();
  if (!count) return std::unexpected(com_call_error("GetCount", count.error()));
  std::vector<AudioDeviceInfo> out;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto endpoint = (*collection)->item(i);
    // A failing item aborts the whole listing, whereas an endpoint without an id is only skipped.
    if (!endpoint) return std::unexpected(com_call_error("Item", endpoint.error()));
    if (auto info = describe_endpoint(**endpoint, direction, probe, console, communications)) {
      out.push_back(std::move(*info));
    }
  }
  return out;
}

AppResult<model::AudioDevices> list_audio_devices(ca::CoreAudio& core_audio) {
  core_audio.initialize_com();
  auto enumerator = core_audio.create_device_enumerator();
  if (!enumerator) return std::unexpected(com_call_error("create device enumerator", enumerator.error()));
  model::AudioDevices devices;
  // Capture is listed first, and its failure returns before render is listed.
  devices.capture =
      TRY(list_endpoints(**enumerator, ca::DataFlow::Capture, model::EndpointDirection::Capture, /*probe=*/true));
  devices.render =
      TRY(list_endpoints(**enumerator, ca::DataFlow::Render, model::EndpointDirection::Render, /*probe=*/false));
  return devices;
}

}  // namespace morlinex::audio
