/*
 * Converts the endpoint inventory to and from JSON. Writers and readers share the header's
 * wire-name tables, so an enum written as a string reads back as the same value. Each record
 * reader lists its fields in a static table of key, missing-field rule and assigner, and hands
 * that table to json::read_record. The readers build on each other: enums first, then MixFormat
 * and ExclusiveFormatSupport, then AudioDeviceInfo, then AudioDevices with its capture and render
 * lists.
 */
#include "audio/model/devices.h"

namespace morlinex::audio::model {

namespace {

// Writes the name at the enum's underlying value. These enumerators start at 0 and have no
// explicit values, so each table must list its names in declaration order; for example,
// FormFactor::Unknown is 9 and maps to form_factor_wire_names[9], "Unknown".
template <class E, std::size_t N>
void write_enum(json::Writer& w, const std::array<std::string_view, N>& names, E v) {
  w.string(names[static_cast<std::size_t>(v)]);
}

}  // namespace

void write_json(json::Writer& w, EndpointDirection v) { write_enum(w, endpoint_direction_wire_names, v); }
void write_json(json::Writer& w, FormFactor v) { write_enum(w, form_factor_wire_names, v); }
void write_json(json::Writer& w, DeviceState v) { write_enum(w, device_state_wire_names, v); }
void write_json(json::Writer& w, SampleType v) { write_enum(w, sample_type_wire_names, v); }

// Keys follow MixFormat's field order, which puts bitDepth before channels, unlike the
// CaptureStatus object.
void write_json(json::Writer& w, const MixFormat& v) {
  w.begin_object();
  w.key("sampleRate");
  w.u64(v.sample_rate);
  w.key("bitDepth");
  w.u64(v.bit_depth);
  w.key("channels");
  w.u64(v.channels);
  w.key("sampleType");
  write_json(w, v.sample_type);
  w.end_object();
}

void write_json(json::Writer& w, const ExclusiveFormatSupport& v) {
  w.begin_object();
  w.key("sampleRate");
  w.u64(v.sample_rate);
  w.key("bitDepth");
  w.u64(v.bit_depth);
  w.key("supported");
  w.boolean(v.supported);
  w.end_object();
}

// Every member is written, including the two optionals, which go through json::write_json like the
// exclusive-format vector; the key names are the ones read_audio_device_info expects.
void write_json(json::Writer& w, const AudioDeviceInfo& v) {
  w.begin_object();
  w.key("id");
  w.string(v.id);
  w.key("name");
  w.string(v.name);
  w.key("direction");
  write_json(w, v.direction);
  w.key("formFactor");
  write_json(w, v.form_factor);
  w.key("isDefault");
  w.boolean(v.is_default);
  w.key("isCommunicationsDefault");
  w.boolean(v.is_communications_default);
  w.key("state");
  write_json(w, v.state);
  w.key("mixFormat");
  json::write_json(w, v.mix_format);
  w.key("exclusiveFormats");
  json::write_json(w, v.exclusive_formats);
  w.key("audioEnhancementsEnabled");
  json::write_json(w, v.audio_enhancements_enabled);
  w.end_object();
}

// Writes only a key and its value, so the caller must already have an object open, as write_json
// for AudioDevices does.
void serialize_audio_device_infos(json::Writer& w, std::string_view key, const std::vector<AudioDeviceInfo>& infos) {
  w.key(key);
  json::write_json(w, infos);
}

void write_json(json::Writer& w, const AudioDevices& v) {
  w.begin_object();
  serialize_audio_device_infos(w, "capture", v.capture);
  serialize_audio_device_infos(w, "render", v.render);
  w.end_object();
}

// Accepts a plain name string or a single-key object, the same forms the capture mode reader
// takes.
json::ReadResult<EndpointDirection> read_endpoint_direction(const json::Value& v) {
  return json::read_enum<EndpointDirection>(v, endpoint_direction_wire_names, "EndpointDirection",
                                            json::EnumForms::StringOrSingleKey);
}

json::ReadResult<FormFactor> read_form_factor(const json::Value& v) {
  return json::read_enum<FormFactor>(v, form_factor_wire_names, "FormFactor", json::EnumForms::StringOrSingleKey);
}

json::ReadResult<DeviceState> read_device_state(const json::Value& v) {
  return json::read_enum<DeviceState>(v, device_state_wire_names, "DeviceState", json::EnumForms::StringOrSingleKey);
}

json::ReadResult<SampleType> read_sample_type(const json::Value& v) {
  return json::read_enum<SampleType>(v, sample_type_wire_names, "SampleType", json::EnumForms::StringOrSingleKey);
}

json::ReadResult<MixFormat> read_mix_format(const json::Value& v) {
  using json::assign_field;
  using json::Missing;
  // All four fields are Required; each assigner reads its value with the named reader and stores
  // it in the member given as the template argument.
  static constexpr std::array<json::FieldSpec<MixFormat>, 4> fields = {{
      {"sampleRate", Missing::Required, &assign_field<MixFormat, &MixFormat::sample_rate, json::read_u32>},
      {"bitDepth", Missing::Required, &assign_field<MixFormat, &MixFormat::bit_depth, json::read_u16>},
      {"channels", Missing::Required, &assign_field<MixFormat, &MixFormat::channels, json::read_u16>},
      {"sampleType", Missing::Required, &assign_field<MixFormat, &MixFormat::sample_type, read_sample_type>},
  }};
  return json::read_record(v, "MixFormat", fields);
}

json::ReadResult<ExclusiveFormatSupport> read_exclusive_format_support(const json::Value& v) {
  using json::assign_field;
  using json::Missing;
  using E = ExclusiveFormatSupport;
  static constexpr std::array<json::FieldSpec<E>, 3> fields = {{
      {"sampleRate", Missing::Required, &assign_field<E, &E::sample_rate, json::read_u32>},
      {"bitDepth", Missing::Required, &assign_field<E, &E::bit_depth, json::read_u16>},
      {"supported", Missing::Required, &assign_field<E, &E::supported, json::read_bool>},
  }};
  return json::read_record(v, "ExclusiveFormatSupport", fields);
}

json::ReadResult<AudioDeviceInfo> read_audio_device_info(const json::Value& v) {
  using json::assign_field;
  using json::Missing;
  using D = AudioDeviceInfo;
  // Ten entries, one per AudioDeviceInfo member. Only mixFormat and audioEnhancementsEnabled use
  // Missing::Absent and read_nullable, matching their std::optional members; exclusiveFormats
  // stays required even though it is a list.
  static constexpr std::array<json::FieldSpec<D>, 10> fields = {{
      {"id", Missing::Required, &assign_field<D, &D::id, json::read_string>},
      {"name", Missing::Required, &assign_field<D, &D::name, json::read_string>},
      {"direction", Missing::Required, &assign_field<D, &D::direction, read_endpoint_direction>},
      {"formFactor", Missing::Required, &assign_field<D, &D::form_factor, read_form_factor>},
      {"isDefault", Missing::Required, &assign_field<D, &D::is_default, json::read_bool>},
      {"isCommunicationsDefault", Missing::Required, &assign_field<D, &D::is_communications_default, json::read_bool>},
      {"state", Missing::Required, &assign_field<D, &D::state, read_device_state>},
      {"mixFormat", Missing::Absent, &assign_field<D, &D::mix_format, json::read_nullable<read_mix_format>>},
      {"exclusiveFormats", Missing::Required,
       &assign_field<D, &D::exclusive_formats, json::read_list<read_exclusive_format_support>>},
      {"audioEnhancementsEnabled", Missing::Absent,
       &assign_field<D, &D::audio_enhancements_enabled, json::read_nullable<json::read_bool>>},
  }};
  return json::read_record(v, "AudioDeviceInfo", fields);
}

json::ReadResult<AudioDevices> read_audio_devices(const json::Value& v) {
  using json::assign_field;
  using json::Missing;
  static constexpr std::array<json::FieldSpec<AudioDevices>, 2> fields = {{
      {"capture", Missing::Required,
       &assign_field<AudioDevices, &AudioDevices::capture, json::read_list<read_audio_device_info>>},
      {"render", Missing::Required,
       &assign_field<AudioDevices, &AudioDevices::render, json::read_list<read_audio_device_info>>},
  }};
  // Both lists are required, and every element goes through read_audio_device_info, so an
  // endpoint's direction comes from its own entry, not from the list it sits in.
  return json::read_record(v, "AudioDevices", fields);
}

}  // namespace morlinex::audio::model
