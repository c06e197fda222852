/*
 * Provides a scripted Core Audio endpoint API for tests. SimCoreAudio holds an immutable Setup,
 * either the default desktop or one read from a JSON profile section, and hands out an enumerator
 * that shares it. Enumerators, collections, endpoints, property stores and audio clients each
 * answer from that setup, or return the failure the setup assigns to that call. Every handle
 * reports to one Books record under its mutex: it counts itself live while it exists, and audio
 * clients also log each exclusive-format probe. Replacing the setup swaps a pointer, so handles
 * already given out keep answering from the setup they were created with.
 */
#include "platform/sim/core_audio.h"

#include <charconv>

#include "error/error.h"
#include "text/utf.h"

namespace morlinex::platform::sim {

namespace ca = core_audio;

namespace {

// These are the HRESULTs the simulation produces on its own, held as signed 32-bit values like
// every other code here. The casts keep the bit patterns of the unsigned literals.
constexpr std::int32_t e_notfound = static_cast<std::int32_t>(0x80070490);
constexpr std::int32_t e_invalidarg = static_cast<std::int32_t>(0x80070057);
constexpr std::int32_t audclnt_e_unsupported_format = static_cast<std::int32_t>(0x88890008);

// Pairs the code with the text that com_error_text builds from the description and the code.
ca::ComError com_error(std::int32_t hresult, std::string_view description) {
  return ca::ComError{hresult, ca::com_error_text(description, hresult)};
}

// --- the handles ---------------------------------------------------------------------

using Books = SimCoreAudio::Books;
using Setup = SimCoreAudio::Setup;
/// An endpoint's setup, kept alive for as long as any handle of it exists.
using EndpointHandle = std::shared_ptr<const SimCoreAudio::EndpointSetup>;

/// Counts itself among the live objects while it exists.
class Tracked {
 public:
  // Every handle derives from this. The live count rises on construction and falls on destruction,
  // both under the books mutex, so it returns to its earlier value once every handle from a test
  // is released.
  explicit Tracked(std::shared_ptr<Books> books) : books_(std::move(books)) {
    std::lock_guard lock(books_->mutex);
    ++books_->live_objects;
  }
  // Copying is removed because a copy would be destroyed without its own increment, leaving the
  // count one too low.
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() {
    std::lock_guard lock(books_->mutex);
    --books_->live_objects;
  }

 protected:
  Books& books() const { return *books_; }
  // Derived handles pass this pointer on, so the handles they create report to the same books.
  const std::shared_ptr<Books>& books_handle() const { return books_; }

 private:
  // The books are shared rather than borrowed, so they stay valid for as long as any handle
  // exists, whatever happens to the object that made it.
  std::shared_ptr<Books> books_;
};

// Checks the arithmetic a well-formed extensible format must satisfy, so a malformed probe gets
// e_invalidarg before any matching. Example: 2 channels of 16 bits at 48000 Hz needs block_align 4
// and avg_bytes_per_sec 192000, and a probe that claims 6 or 288000 is refused.
bool consistent(const ca::WaveFormatExtensible& f) {
  return f.format_tag == ca::wave_format_extensible && f.cb_size >= 22 && f.channels > 0 &&
         f.bits_per_sample % 8 == 0 && f.block_align == f.channels * (f.bits_per_sample / 8) &&
         f.avg_bytes_per_sec == f.samples_per_sec * f.block_align && f.valid_bits_per_sample <= f.bits_per_sample;
}

// Answers the two audio-client calls from the endpoint's setup. Its endpoint handle keeps the
// Setup that setup lives in alive.
class SimAudioClient final : public ca::AudioClient, Tracked {
 public:
  SimAudioClient(std::shared_ptr<Books> books, EndpointHandle e) : Tracked(std::move(books)), e_(std::move(e)) {}

  // A configured getMixFormat failure wins; otherwise the profile's format is returned, which is
  // empty when the endpoint has none.
  ca::ComResult<std::optional<ca::WaveFormat>> mix_format() override {
    if (e_->get_mix_format) return std::unexpected(*e_->get_mix_format);
    return e_->mix_format;
  }

  std::int32_t is_format_supported_exclusive(const ca::WaveFormatExtensible& format) override {
    {
      // The probe is recorded before any check, so malformed and refused questions also appear in
      // probes(), in call order.
      std::lock_guard lock(books().mutex);
      books().probes.push_back({e_->id, format});
    }
    if (!consistent(format)) return e_invalidarg;
    // Only PCM can be accepted; float or any other sub-format is refused even when rate, bits and
    // channels match a listed entry.
    if (format.sub_format != ca::ksdataformat_subtype_pcm) return audclnt_e_unsupported_format;
    // The first listed entry with the same rate, bits and channels decides, and no other field is
    // compared. Its hresult is S_OK unless the profile gave another, and it is returned as is, so
    // an entry can also stand for a specific refusal.
    for (const auto& accepted : e_->exclusive) {
      if (accepted.samples_per_sec == format.samples_per_sec && accepted.bits_per_sample == format.bits_per_sample &&
          accepted.channels == format.channels) {
        return accepted.hresult;
      }
    }
    // Nothing matched, which is always the case for an endpoint with an empty exclusive list.
    return audclnt_e_unsupported_format;
  }

 private:
  EndpointHandle e_;
};

class SimPropertyStore final : public ca::PropertyStore, Tracked {
 public:
  SimPropertyStore(std::shared_ptr<Books> books, EndpointHandle e) : Tracked(std::move(books)), e_(std::move(e)) {}

  // Only the three known keys map to profile names. Any other key, or a known one the endpoint
  // lacks, yields a default-constructed PropValue rather than an error.
  ca::ComResult<ca::PropValue> value(const ca::PropertyKey& key) override {
    const char* name = key == ca::pkey_device_friendly_name           ? "friendlyName"
                       : key == ca::pkey_audio_endpoint_form_factor   ? "formFactor"
                       : key == ca::pkey_audio_endpoint_disable_sys_fx ? "disableSysFx"
                                                                       : nullptr;
    if (name == nullptr) return ca::PropValue{};
    const auto found = e_->properties.find(name);
    if (found == e_->properties.end()) return ca::PropValue{};
    // A getValue failure is configured per property, so other properties of the same store still
    // read normally.
    if (found->second.get_value) return std::unexpected(*found->second.get_value);
    return found->second.value;
  }

 private:
  EndpointHandle e_;
};

// Each getter returns the failure configured for that call if there is one, and the setup's value
// otherwise.
class SimEndpoint final : public ca::Endpoint, Tracked {
 public:
  SimEndpoint(std::shared_ptr<Books> books, EndpointHandle e) : Tracked(std::move(books)), e_(std::move(e)) {}

  ca::ComResult<std::u16string> id() override {
    if (e_->get_id) return std::unexpected(*e_->get_id);
    return e_->id;
  }
  ca::ComResult<std::uint32_t> state() override {
    if (e_->get_state) return std::unexpected(*e_->get_state);
    return e_->state;
  }
  ca::ComResult<std::unique_ptr<ca::PropertyStore>> open_property_store() override {
    if (e_->open_property_store) return std::unexpected(*e_->open_property_store);
    // The new store shares this endpoint's books and setup pointer, so it keeps working after the
    // endpoint itself is released.
    return std::make_unique<SimPropertyStore>(books_handle(), e_);
  }
  ca::ComResult<std::unique_ptr<ca::AudioClient>> activate_audio_client() override {
    if (e_->activate) return std::unexpected(*e_->activate);
    // The client is created only when activate is not set to fail, and it shares the same setup
    // pointer.
    return std::make_unique<SimAudioClient>(books_handle(), e_);
  }

 private:
  EndpointHandle e_;
};

// Holds the endpoints that passed the state mask, as raw pointers into setup_. The collection owns
// that shared pointer, so the pointers stay valid for its whole life.
class SimCollection final : public ca::EndpointCollection, Tracked {
 public:
  SimCollection(std::shared_ptr<Books> books, std::shared_ptr<const Setup> setup,
                std::vector<const SimCoreAudio::EndpointSetup*> endpoints)
      : Tracked(std::move(books)), setup_(std::move(setup)), endpoints_(std::move(endpoints)) {}

  ca::ComResult<std::uint32_t> count() override { return static_cast<std::uint32_t>(endpoints_.size()); }

  ca::ComResult<std::unique_ptr<ca::Endpoint>> item(std::uint32_t index) override {
    // An index past the end fails with e_invalidarg, so an empty collection rejects even index 0.
    if (index >= endpoints_.size()) return std::unexpected(com_error(e_invalidarg, "The parameter is incorrect."));
    const auto& e = *endpoints_[index];
    // The per-endpoint item failure is checked after the range, so it fires only for that
    // endpoint's valid index.
    if (e.item) return std::unexpected(*e.item);
    // This aliasing shared_ptr points at one endpoint but shares ownership of the whole Setup,
    // which keeps the endpoint alive without copying it.
    return std::make_unique<SimEndpoint>(books_handle(), EndpointHandle(setup_, &e));
  }

 private:
  std::shared_ptr<const Setup> setup_;
  std::vector<const SimCoreAudio::EndpointSetup*> endpoints_;
};

// Each create_device_enumerator call makes one of these around the setup that was current at that
// moment.
class SimEnumerator final : public ca::DeviceEnumerator, Tracked {
 public:
  SimEnumerator(std::shared_ptr<Books> books, std::shared_ptr<const Setup> setup)
      : Tracked(std::move(books)), setup_(std::move(setup)) {}

  ca::ComResult<std::unique_ptr<ca::EndpointCollection>> enum_audio_endpoints(ca::DataFlow flow,
                                                                              std::uint32_t state_mask) override {
    const auto& f = flow_setup(flow);
    // Failures are checked in order: first the enumerate call itself, then getCount. A getCount
    // failure yields a collection on which count and item both fail with that error.
    if (f.enum_audio_endpoints) return std::unexpected(*f.enum_audio_endpoints);
    if (f.get_count) return std::make_unique<FailingCount>(books_handle(), *f.get_count);
    std::vector<const SimCoreAudio::EndpointSetup*> chosen;
    // An endpoint is kept when any bit of its state is in the mask, and profile order is
    // preserved. With the default capture states 1, 2 and 8, a mask of 1 keeps only the first
    // endpoint and a mask of 3 keeps the first two.
    for (const auto& e : f.endpoints) {
      if ((e.state & state_mask) != 0) chosen.push_back(&e);
    }
    return std::make_unique<SimCollection>(books_handle(), setup_, std::move(chosen));
  }

  ca::ComResult<std::unique_ptr<ca::Endpoint>> default_audio_endpoint(ca::DataFlow flow, ca::Role role) override {
    const auto& f = flow_setup(flow);
    // Console picks the console default; every other role value reads the communications default.
    const auto& which = role == ca::Role::Console ? f.console_default : f.communications_default;
    // A failure configured for the role is returned as the lookup error.
    if (const auto* failure = std::get_if<ca::ComError>(&which)) return std::unexpected(*failure);
    const auto* id = std::get_if<std::u16string>(&which);
    // A role with no default set (monostate) reports e_notfound.
    if (id == nullptr) return std::unexpected(com_error(e_notfound, "Element not found."));
    // The first endpoint of this flow with the same id is used, whatever its state. Endpoints of
    // the other flow are not searched.
    for (const auto& e : f.endpoints) {
      if (e.id == *id) return std::make_unique<SimEndpoint>(books_handle(), EndpointHandle(setup_, &e));
    }
    // A default that names an id no listed endpoint has.
    auto bare = std::make_shared<SimCoreAudio::EndpointSetup>();
    // This endpoint carries only the id and is owned by its own shared_ptr rather than by the
    // Setup. Every other field keeps EndpointSetup's defaults: state 1, no properties, no mix
    // format and no accepted exclusive format.
    bare->id = *id;
    return std::make_unique<SimEndpoint>(books_handle(), std::move(bare));
  }

 private:
  // Returned when getCount is set to fail; both of its calls return the same configured error.
  class FailingCount final : public ca::EndpointCollection, Tracked {
   public:
    FailingCount(std::shared_ptr<Books> books, ca::ComError e) : Tracked(std::move(books)), error_(std::move(e)) {}
    ca::ComResult<std::uint32_t> count() override { return std::unexpected(error_); }
    ca::ComResult<std::unique_ptr<ca::Endpoint>> item(std::uint32_t) override { return std::unexpected(error_); }

   private:
    ca::ComError error_;
  };

  // Any flow value other than Capture reads the render setup.
  const SimCoreAudio::FlowSetup& flow_setup(ca::DataFlow flow) const {
    return flow == ca::DataFlow::Capture ? setup_->capture : setup_->render;
  }

  std::shared_ptr<const Setup> setup_;
};

// --- the profile section ---------------------------------------------------------------

using json::ReadError;
using json::ReadResult;
using json::Value;

// Accepts a hex string with or without a 0x prefix, or a JSON number that fits uint32 or int32.
// Unsigned values are reinterpreted as signed bits, so "0xFFFFFFFF" and 4294967295 both give -1.
ReadResult<std::int32_t> read_hresult(const Value& v) {
  if (v.is_string()) {
    std::string_view text = v.as_string();
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    std::uint32_t bits = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
    // Everything after the prefix must be hex digits, so "0x" alone and "0x12g" both fail.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
      return std::unexpected(json::invalid_value(v, "an HRESULT such as \"0x88890004\""));
    }
    return static_cast<std::int32_t>(bits);
  }
  // Unsigned is tried first so that values above INT32_MAX keep their bit pattern; only negative
  // numbers fall through to read_i32.
  if (auto u = json::read_u32(v)) return static_cast<std::int32_t>(*u);
  auto i = json::read_i32(v);
  if (!i) return std::unexpected(json::invalid_type(v, "an HRESULT (\"0x...\" or a number)"));
  return *i;
}

ReadResult<ca::ComError> read_failure(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a failure {\"hresult\", \"description\"}"));
  const Value* hr = v.find("hresult");
  if (hr == nullptr) return std::unexpected(json::invalid_value(v, "a failure with an \"hresult\""));
  // hresult is required; description is optional and is empty when left out.
  const std::int32_t code = TRY(read_hresult(*hr));
  std::string description;
  if (const Value* d = v.find("description")) description = TRY(json::read_string(*d));
  return com_error(code, description);
}

/// The failure of the named call, if the object sets one.
ReadResult<SimCoreAudio::Failure> read_optional_failure(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  // An absent key and an explicit null both mean the call succeeds.
  if (v == nullptr || v->is_null()) return SimCoreAudio::Failure{};
  return SimCoreAudio::Failure{TRY(read_failure(*v))};
}

// Takes the UTF-16 code units one by one into the string with no UTF-8 conversion, so the string
// holds exactly the listed units.
ReadResult<std::u16string> read_units(const Value& v) {
  auto units = TRY(json::read_list<json::read_u16>(v));
  return std::u16string(units.begin(), units.end());
}

// A number is taken as the VARTYPE itself. A name must match one of the six listed exactly,
// including case.
ReadResult<std::uint16_t> read_vartype(const Value& v) {
  if (v.is_number()) return json::read_u16(v);
  static constexpr std::pair<std::string_view, std::uint16_t> names[] = {
      {"VT_EMPTY", ca::vt_empty}, {"VT_I4", ca::vt_i4},     {"VT_BSTR", ca::vt_bstr},
      {"VT_UI4", ca::vt_ui4},     {"VT_UINT", ca::vt_uint}, {"VT_LPWSTR", ca::vt_lpwstr}};
  if (v.is_string()) {
    for (const auto& [name, vt] : names) {
      if (v.as_string() == name) return vt;
    }
  }
  return std::unexpected(json::invalid_value(v, "a VARTYPE name (VT_LPWSTR, VT_BSTR, VT_I4, VT_UI4, VT_UINT, VT_EMPTY) or number"));
}

ReadResult<SimCoreAudio::Property> read_property(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a property {\"vt\", \"value\"}"));
  SimCoreAudio::Property p;
  // A property with a getValue failure needs nothing else; vt and value are then not read.
  p.get_value = TRY(read_optional_failure(v, "getValue"));
  if (p.get_value) return p;
  const Value* vt = v.find("vt");
  if (vt == nullptr) return std::unexpected(json::invalid_value(v, "a property with a \"vt\""));
  p.value.vt = TRY(read_vartype(*vt));
  const Value* value = v.find("value");
  // units wins over value when both are given. A string value becomes UTF-16 text, a number
  // becomes bits through the HRESULT reader (so -1 is stored as all ones), and null or no value
  // leaves both at their defaults. vt is not compared with the kind of value, so any pairing can
  // be described.
  if (const Value* units = v.find("units")) {
    p.value.text = TRY(read_units(*units));
  } else if (value != nullptr && value->is_string()) {
    p.value.text = text::utf8_to_utf16(value->as_string());
  } else if (value != nullptr && value->is_number()) {
    p.value.bits = static_cast<std::uint32_t>(TRY(read_hresult(*value)));
  } else if (value != nullptr && !value->is_null()) {
    return std::unexpected(json::invalid_type(*value, "a text, a number or null"));
  }
  return p;
}

// "pcm" and "float" name the two known sub-formats. Anything else must be a 38-character braced
// GUID, read as fixed-width hex groups.
ReadResult<ca::Guid> read_sub_format(const Value& v) {
  auto text = TRY(json::read_string(v));
  if (text == "pcm") return ca::ksdataformat_subtype_pcm;
  if (text == "float") return ca::ksdataformat_subtype_ieee_float;
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  auto hex = [&](std::size_t at, std::size_t digits, auto& out) {
    if (at + digits > text.size()) return false;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + digits, out, 16);
    return ec == std::errc() && end == text.data() + at + digits;
  };
  ca::Guid g;
  // data1, data2 and data3 are read from offsets 1, 10 and 15 with 8, 4 and 4 digits.
  bool ok = text.size() == 38 && text.front() == '{' && text.back() == '}' && hex(1, 8, g.data1) &&
            hex(10, 4, g.data2) && hex(15, 4, g.data3);
  // These are the start offsets of the eight data4 bytes, two hex digits each: two bytes before
  // the last separator at offset 24 and six after it.
  const std::size_t at[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (std::size_t k = 0; ok && k < 8; ++k) ok = hex(at[k], 2, g.data4[k]);
  if (!ok) return std::unexpected(json::invalid_value(v, "\"pcm\", \"float\" or a GUID in braces"));
  return g;
}

// Reads four fields and derives the rest, so block_align and the byte rate always follow from
// them. Example: 2 channels of 24 bits at 48000 Hz give block_align 6 and avg_bytes_per_sec
// 288000.
ReadResult<ca::WaveFormat> read_wave_format(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a wave format"));
  ca::WaveFormat f;
  auto field = [&](std::string_view key, auto& out, auto reader) -> json::ReadStatus {
    if (const Value* m = v.find(key)) out = TRY(reader(*m));
    return {};
  };
  TRY(field("formatTag", f.format_tag, json::read_u16));
  TRY(field("channels", f.channels, json::read_u16));
  TRY(field("samplesPerSec", f.samples_per_sec, json::read_u32));
  TRY(field("bitsPerSample", f.bits_per_sample, json::read_u16));
  // bits_per_sample is divided by 8 before the multiply, so 20 bits counts as 2 bytes per channel.
  f.block_align = static_cast<std::uint16_t>(f.channels * (f.bits_per_sample / 8));
  f.avg_bytes_per_sec = f.samples_per_sec * f.block_align;
  // Only the extensible tag gets the extension size and a sub-format, which is PCM unless
  // subFormat says otherwise. subFormat is ignored for other tags.
  if (f.format_tag == ca::wave_format_extensible) {
    f.cb_size = 22;
    f.sub_format = ca::ksdataformat_subtype_pcm;
    if (const Value* s = v.find("subFormat")) f.sub_format = TRY(read_sub_format(*s));
  }
  return f;
}

// Rate, bits and channels are required; hresult defaults to S_OK, which
// is_format_supported_exclusive returns for a match.
ReadResult<SimCoreAudio::AcceptedFormat> read_accepted(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "an accepted exclusive format"));
  SimCoreAudio::AcceptedFormat a;
  const Value* rate = v.find("samplesPerSec");
  const Value* bits = v.find("bitsPerSample");
  const Value* channels = v.find("channels");
  if (rate == nullptr || bits == nullptr || channels == nullptr) {
    return std::unexpected(json::invalid_value(v, "samplesPerSec, bitsPerSample and channels"));
  }
  a.samples_per_sec = TRY(json::read_u32(*rate));
  a.bits_per_sample = TRY(json::read_u16(*bits));
  a.channels = TRY(json::read_u16(*channels));
  if (const Value* hr = v.find("hresult")) a.hresult = TRY(read_hresult(*hr));
  return a;
}

ReadResult<SimCoreAudio::EndpointSetup> read_endpoint(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "an endpoint"));
  SimCoreAudio::EndpointSetup e;
  // idUnits is read after id, so it replaces id when both are given.
  if (const Value* id = v.find("id")) e.id = text::utf8_to_utf16(TRY(json::read_string(*id)));
  if (const Value* units = v.find("idUnits")) e.id = TRY(read_units(*units));
  e.item = TRY(read_optional_failure(v, "item"));
  e.get_id = TRY(read_optional_failure(v, "getId"));
  e.get_state = TRY(read_optional_failure(v, "getState"));
  e.open_property_store = TRY(read_optional_failure(v, "openPropertyStore"));
  e.activate = TRY(read_optional_failure(v, "activate"));
  e.get_mix_format = TRY(read_optional_failure(v, "getMixFormat"));
  if (const Value* state = v.find("state")) e.state = TRY(json::read_u32(*state));
  if (const Value* properties = v.find("properties")) {
    if (!properties->is_object()) return std::unexpected(json::invalid_type(*properties, "a map of properties"));
    for (const auto& m : properties->members()) {
      // Only the names SimPropertyStore can look up are allowed. A repeated key overwrites the
      // earlier value.
      if (m.key != "friendlyName" && m.key != "formFactor" && m.key != "disableSysFx") {
        return std::unexpected(json::invalid_value(m.value, "friendlyName, formFactor or disableSysFx"));
      }
      e.properties[m.key] = TRY(read_property(m.value));
    }
  }
  // null and an absent key both leave the endpoint without a mix format.
  if (const Value* mix = v.find("mixFormat"); mix != nullptr && !mix->is_null()) {
    e.mix_format = TRY(read_wave_format(*mix));
  }
  if (const Value* exclusive = v.find("exclusive")) e.exclusive = TRY(json::read_list<read_accepted>(*exclusive));
  return e;
}

// Absent or null means no default, and a string is the endpoint id. Anything else must be a
// failure object.
ReadResult<SimCoreAudio::DefaultSetup> read_default(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  if (v == nullptr || v->is_null()) return SimCoreAudio::DefaultSetup{};
  if (v->is_string()) return SimCoreAudio::DefaultSetup{text::utf8_to_utf16(v->as_string())};
  return SimCoreAudio::DefaultSetup{TRY(read_failure(*v))};
}

// Every key is optional. A flow left empty has no endpoints, and its default lookups report not
// found.
ReadResult<SimCoreAudio::FlowSetup> read_flow(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a flow {\"endpoints\", \"defaults\"}"));
  SimCoreAudio::FlowSetup f;
  f.enum_audio_endpoints = TRY(read_optional_failure(v, "enumAudioEndpoints"));
  f.get_count = TRY(read_optional_failure(v, "getCount"));
  if (const Value* defaults = v.find("defaults")) {
    if (!defaults->is_object()) return std::unexpected(json::invalid_type(*defaults, "a map of default roles"));
    f.console_default = TRY(read_default(*defaults, "console"));
    f.communications_default = TRY(read_default(*defaults, "communications"));
  }
  if (const Value* endpoints = v.find("endpoints")) f.endpoints = TRY(json::read_list<read_endpoint>(*endpoints));
  return f;
}

// --- the default machine -----------------------------------------------------------------

SimCoreAudio::Property text_property(std::string_view text) {
  SimCoreAudio::Property p;
  p.value.vt = ca::vt_lpwstr;
  p.value.text = text::utf8_to_utf16(text);
  return p;
}

SimCoreAudio::Property number_property(std::uint32_t value) {
  SimCoreAudio::Property p;
  p.value.vt = ca::vt_ui4;
  p.value.bits = value;
  return p;
}

// Gives a 32-bit float extensible format. Example: 48000 Hz stereo gives block_align 8 and 384000
// bytes per second.
ca::WaveFormat float_mix(std::uint32_t rate, std::uint16_t channels) {
  ca::WaveFormat f;
  f.format_tag = ca::wave_format_extensible;
  f.channels = channels;
  f.samples_per_sec = rate;
  f.bits_per_sample = 32;
  f.block_align = static_cast<std::uint16_t>(channels * 4);
  f.avg_bytes_per_sec = rate * f.block_align;
  f.cb_size = 22;
  f.sub_format = ca::ksdataformat_subtype_ieee_float;
  return f;
}

// Creates an endpoint with all three properties present and disableSysFx set to 0; callers then
// adjust individual fields.
SimCoreAudio::EndpointSetup endpoint(std::string_view id, std::string_view name, std::uint32_t form_factor,
                                     std::uint32_t state) {
  SimCoreAudio::EndpointSetup e;
  e.id = text::utf8_to_utf16(id);
  e.state = state;
  e.properties["friendlyName"] = text_property(name);
  e.properties["formFactor"] = number_property(form_factor);
  e.properties["disableSysFx"] = number_property(0);
  return e;
}

}  // namespace

// In both flows, the console and communications defaults point at the first endpoint listed.
SimCoreAudio::Setup default_core_audio_setup() {
  constexpr std::string_view usb_mic = "{0.0.1.00000000}.{4f6b1c2e-8d3a-4b5e-9f10-2a7c3e5d6b81}";
  constexpr std::string_view line_in = "{0.0.1.00000000}.{9c2e7a41-3b5d-4e6f-8a19-c4d2e0f1a3b7}";
  constexpr std::string_view headset_mic = "{0.0.1.00000000}.{d1e3f5a7-0b2c-4d6e-8f91-a3b5c7d9e1f2}";
  constexpr std::string_view speakers = "{0.0.0.00000000}.{2b4d6f81-a3c5-4e7f-9b1d-3f5a7c9e1b2d}";
  constexpr std::string_view headphones = "{0.0.0.00000000}.{7e9a1c3d-5f6b-4d8e-a2c4-e6f8a0b2c4d6}";
  constexpr std::string_view monitor = "{0.0.0.00000000}.{c3e5a7b9-d1f2-4a6c-8e0b-2d4f6a8c0e1f}";

  Setup s;
  auto mic = endpoint(usb_mic, "Microphone (Morlinex USB Audio)", 4, 1);
  mic.mix_format = float_mix(48'000, 2);
  // The microphone accepts four exclusive formats, stereo at 44100 or 48000 Hz with 16 or 24 bits,
  // all answering S_OK. Every other endpoint accepts none.
  for (std::uint32_t rate : {44'100u, 48'000u}) {
    for (std::uint16_t bits : {std::uint16_t{16}, std::uint16_t{24}}) mic.exclusive.push_back({rate, bits, 2, ca::s_ok});
  }
  auto line = endpoint(line_in, "Line In (Realtek(R) Audio)", 2, 2);
  line.mix_format = float_mix(44'100, 2);
  auto headset = endpoint(headset_mic, "Headset Microphone (Realtek(R) Audio)", 5, 8);
  // The headset has no mix format and its activate call fails, so only its id, state and
  // properties can be read.
  headset.activate = com_error(static_cast<std::int32_t>(0x80070490), "Element not found.");
  s.capture.endpoints = {mic, line, headset};
  s.capture.console_default = text::utf8_to_utf16(usb_mic);
  s.capture.communications_default = text::utf8_to_utf16(usb_mic);

  auto speaker = endpoint(speakers, "Speakers (Realtek(R) Audio)", 1, 1);
  speaker.mix_format = float_mix(48'000, 2);
  auto phones = endpoint(headphones, "Headphones (Realtek(R) Audio)", 3, 8);
  phones.mix_format = float_mix(48'000, 2);
  auto display = endpoint(monitor, "DELL U2720Q (NVIDIA High Definition Audio)", 9, 1);
  display.mix_format = float_mix(48'000, 2);
  // Without this entry, the display endpoint's disableSysFx reads as a default PropValue.
  display.properties.erase("disableSysFx");
  s.render.endpoints = {speaker, phones, display};
  s.render.console_default = text::utf8_to_utf16(speakers);
  s.render.communications_default = text::utf8_to_utf16(speakers);
  return s;
}

// Starts on the default machine with empty books.
SimCoreAudio::SimCoreAudio()
    : setup_(std::make_shared<const Setup>(default_core_audio_setup())), books_(std::make_shared<Books>()) {}

void SimCoreAudio::set_setup(Setup setup) {
  // Takes the same mutex create_device_enumerator uses to copy the pointer. Enumerators made
  // earlier keep the Setup they already hold.
  std::lock_guard lock(books_->mutex);
  setup_ = std::make_shared<const Setup>(std::move(setup));
}

// The new Setup is built in full before it is installed, so a read error leaves the current setup
// untouched. Keys left out become empty; they do not fall back to the default machine's values.
json::ReadStatus SimCoreAudio::load_profile_section(const json::Value& section) {
  if (!section.is_object()) return std::unexpected(json::invalid_type(section, "a map with capture and render"));
  Setup s;
  s.create_enumerator = TRY(read_optional_failure(section, "createEnumerator"));
  if (const Value* capture = section.find("capture")) s.capture = TRY(read_flow(*capture));
  if (const Value* render = section.find("render")) s.render = TRY(read_flow(*render));
  set_setup(std::move(s));
  return {};
}

// Returns a copy, so a caller can inspect it while live handles keep appending.
std::vector<SimCoreAudio::Probe> SimCoreAudio::probes() const {
  std::lock_guard lock(books_->mutex);
  return books_->probes;
}

int SimCoreAudio::live_objects() const {
  std::lock_guard lock(books_->mutex);
  return books_->live_objects;
}

int SimCoreAudio::com_initialisations() const {
  std::lock_guard lock(books_->mutex);
  return books_->com_initialisations;
}

// Only counts the calls; no other method here depends on the count.
void SimCoreAudio::initialize_com() {
  std::lock_guard lock(books_->mutex);
  ++books_->com_initialisations;
}

// The pointer is copied under the lock and used after it, so a set_setup running at the same time
// cannot change what this enumerator sees.
ca::ComResult<std::unique_ptr<ca::DeviceEnumerator>> SimCoreAudio::create_device_enumerator() {
  std::shared_ptr<const Setup> setup;
  {
    std::lock_guard lock(books_->mutex);
    setup = setup_;
  }
  // A createEnumerator failure returns before any handle exists, so the live count does not move.
  if (setup->create_enumerator) return std::unexpected(*setup->create_enumerator);
  return std::make_unique<SimEnumerator>(books_, std::move(setup));
}

}  // namespace morlinex::platform::sim
