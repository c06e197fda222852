#pragma once
// The inventory of capture and render endpoints, read from Core Audio call by call.
// Only the four enumeration steps can fail the listing; everything an endpoint does
// not tell falls back to a default in its record.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/model/devices.h"
#include "error/error.h"
#include "platform/core_audio.h"

namespace morlinex::audio {

/// The exclusive-mode cells every capture endpoint is probed with: rates outer, depths inner.
inline constexpr std::array<std::uint32_t, 4> probe_sample_rates = {44'100, 48'000, 96'000, 192'000};
inline constexpr std::array<std::uint16_t, 3> probe_bit_depths = {16, 24, 32};

/// "DEVICE": "<call>: <the error's text>".
AppError com_call_error(std::string_view call, const platform::core_audio::ComError& error);

model::FormFactor form_factor_from_windows(std::uint32_t endpoint_form_factor);
model::DeviceState device_state_from_windows(std::uint32_t device_state);
model::SampleType sample_type_of(const platform::core_audio::WaveFormat& format);

/// The format asked of an endpoint for one probe cell, `mix_channels` being the
/// channel count of its mix format (2 when it has none).
platform::core_audio::WaveFormatExtensible exclusive_probe_format(std::uint32_t sample_rate, std::uint16_t bits,
                                                                 std::uint16_t mix_channels);

/// The default endpoint's id for the flow and role; none when there is none or a step fails.
std::optional<std::string> default_endpoint_id(platform::core_audio::DeviceEnumerator& enumerator,
                                               platform::core_audio::DataFlow flow, platform::core_audio::Role role);

/// Every endpoint of the flow in any state, in the enumerator's order.
AppResult<std::vector<model::AudioDeviceInfo>> list_endpoints(platform::core_audio::DeviceEnumerator& enumerator,
                                                              platform::core_audio::DataFlow flow,
                                                              model::EndpointDirection direction, bool probe);

/// Capture endpoints (probed) and render endpoints (not probed); all or nothing.
AppResult<model::AudioDevices> list_audio_devices(platform::core_audio::CoreAudio& core_audio);

}  // namespace morlinex::audio
