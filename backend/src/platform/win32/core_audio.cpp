// Core Audio's endpoint API over COM, one method per call of the interface.

#include "platform/win32/core_audio.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>

#include <cwctype>
#include <string>
#include <utility>

#include "platform/win32/com_ref.h"
#include "platform/win32/os_error.h"

namespace morlinex::platform::win32 {

namespace ca = core_audio;

namespace {

// The message is built right after each failed call, because com_error_from_hresult takes the
// error object that this call left on the thread.
std::unexpected<ca::ComError> failure(HRESULT hr) { return std::unexpected(com_error_from_hresult(hr)); }

// Windows wchar_t is a 16-bit UTF-16 unit, so the units are copied unchanged; length counts units
// and excludes any terminator.
std::u16string units_of(const wchar_t* text, std::size_t length) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// Copies the format id field by field, with Data4 as its 8 bytes, and the property id unchanged.
PROPERTYKEY to_windows(const ca::PropertyKey& key) {
  PROPERTYKEY out{};
  out.fmtid.Data1 = key.fmtid.data1;
  out.fmtid.Data2 = key.fmtid.data2;
  out.fmtid.Data3 = key.fmtid.data3;
  for (std::size_t k = 0; k < 8; ++k) out.fmtid.Data4[k] = key.fmtid.data4[k];
  out.pid = key.pid;
  return out;
}

GUID to_windows(const ca::Guid& g) {
  GUID out{};
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (std::size_t k = 0; k < 8; ++k) out.Data4[k] = g.data4[k];
  return out;
}

// The inverse of to_windows(Guid), field for field.
ca::Guid from_windows(const GUID& g) {
  ca::Guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  for (std::size_t k = 0; k < 8; ++k) out.data4[k] = g.Data4[k];
  return out;
}

// vt is always kept; only the string and 32-bit integer types fill text or bits, and any other
// type yields just vt. The copy lets the caller clear the PROPVARIANT, which frees its strings,
// right afterwards.
ca::PropValue copy_value(const PROPVARIANT& pv) {
  ca::PropValue out;
  out.vt = pv.vt;
  switch (pv.vt) {
    case VT_LPWSTR:
      // A null LPWSTR leaves text empty; LPWSTR is measured to its terminator, while a BSTR is
      // measured with SysStringLen.
      if (pv.pwszVal != nullptr) out.text = units_of(pv.pwszVal, wcslen(pv.pwszVal));
      break;
    case VT_BSTR:
      out.text = pv.bstrVal == nullptr ? std::u16string() : units_of(pv.bstrVal, SysStringLen(pv.bstrVal));
      break;
    // A negative VT_I4 keeps its bit pattern, so -1 becomes 0xFFFFFFFF.
    case VT_I4: out.bits = static_cast<std::uint32_t>(pv.lVal); break;
    case VT_UI4: out.bits = pv.ulVal; break;
    case VT_UINT: out.bits = pv.uintVal; break;
    default: break;
  }
  return out;
}

ca::WaveFormat copy_format(const WAVEFORMATEX& f) {
  ca::WaveFormat out;
  out.format_tag = f.wFormatTag;
  out.channels = f.nChannels;
  out.samples_per_sec = f.nSamplesPerSec;
  out.avg_bytes_per_sec = f.nAvgBytesPerSec;
  out.block_align = f.nBlockAlign;
  out.bits_per_sample = f.wBitsPerSample;
  out.cb_size = f.cbSize;
  // SubFormat is read only when cbSize covers the 22 extra bytes of WAVEFORMATEXTENSIBLE (40 minus
  // 18). For example, an extensible tag with cbSize 22 qualifies, but cbSize 0 leaves sub_format
  // as default-constructed.
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) {
    out.sub_format = from_windows(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat);
  }
  return out;
}

// Every field is copied as given and none is computed here; block_align, for example, is not
// derived from channels and bits.
WAVEFORMATEXTENSIBLE to_windows(const ca::WaveFormatExtensible& f) {
  WAVEFORMATEXTENSIBLE out{};
  out.Format.wFormatTag = f.format_tag;
  out.Format.nChannels = f.channels;
  out.Format.nSamplesPerSec = f.samples_per_sec;
  out.Format.nAvgBytesPerSec = f.avg_bytes_per_sec;
  out.Format.nBlockAlign = f.block_align;
  out.Format.wBitsPerSample = f.bits_per_sample;
  out.Format.cbSize = f.cb_size;
  out.Samples.wValidBitsPerSample = f.valid_bits_per_sample;
  out.dwChannelMask = f.channel_mask;
  out.SubFormat = to_windows(f.sub_format);
  return out;
}

// Owns one IAudioClient reference through ComRef, which releases it when the wrapper is destroyed.
class ComAudioClient final : public ca::AudioClient {
 public:
  explicit ComAudioClient(ComRef<IAudioClient> client) : client_(std::move(client)) {}

  ca::ComResult<std::optional<ca::WaveFormat>> mix_format() override {
    TaskMem<WAVEFORMATEX> format;
    // GetMixFormat allocates the format with CoTaskMemAlloc; TaskMem frees it when the method
    // returns, after the copy.
    const HRESULT hr = client_->GetMixFormat(format.put());
    if (FAILED(hr)) return failure(hr);
    // A success that returns no format gives an empty optional rather than an error.
    if (format.get() == nullptr) return std::optional<ca::WaveFormat>{};
    return std::optional<ca::WaveFormat>{copy_format(*format.get())};
  }

  // Gives back the raw HRESULT rather than a ComResult, so S_OK and every other code reach the
  // caller unchanged.
  std::int32_t is_format_supported_exclusive(const ca::WaveFormatExtensible& format) override {
    const WAVEFORMATEXTENSIBLE asked = to_windows(format);
    // Format is the first member of WAVEFORMATEXTENSIBLE, so the cast points at the whole
    // structure, and cb_size tells the system how much follows it.
    return client_->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, reinterpret_cast<const WAVEFORMATEX*>(&asked),
                                      nullptr);
  }

 private:
  ComRef<IAudioClient> client_;
};

class ComPropertyStore final : public ca::PropertyStore {
 public:
  explicit ComPropertyStore(ComRef<IPropertyStore> store) : store_(std::move(store)) {}

  ca::ComResult<ca::PropValue> value(const ca::PropertyKey& key) override {
    const PROPERTYKEY windows_key = to_windows(key);
    PROPVARIANT pv;
    // PropVariantInit comes first so that PropVariantClear is valid on the failure path as well.
    PropVariantInit(&pv);
    const HRESULT hr = store_->GetValue(windows_key, &pv);
    if (FAILED(hr)) {
      PropVariantClear(&pv);
      return failure(hr);
    }
    // The value is copied before PropVariantClear, because clearing frees any string that pv
    // holds.
    ca::PropValue out = copy_value(pv);
    PropVariantClear(&pv);
    return out;
  }

 private:
  ComRef<IPropertyStore> store_;
};

class ComEndpoint final : public ca::Endpoint {
 public:
  explicit ComEndpoint(ComRef<IMMDevice> device) : device_(std::move(device)) {}

  ca::ComResult<std::u16string> id() override {
    TaskMem<wchar_t> id;
    const HRESULT hr = device_->GetId(id.put());
    if (FAILED(hr)) return failure(hr);
    // A success that returns a null id is reported as E_POINTER, so a successful result always
    // carries a string.
    if (id.get() == nullptr) return failure(E_POINTER);
    return units_of(id.get(), wcslen(id.get()));
  }

  ca::ComResult<std::uint32_t> state() override {
    DWORD state = 0;
    const HRESULT hr = device_->GetState(&state);
    if (FAILED(hr)) return failure(hr);
    // The DEVICE_STATE_* bit flags are returned as the system reports them.
    return state;
  }

  ca::ComResult<std::unique_ptr<ca::PropertyStore>> open_property_store() override {
    ComRef<IPropertyStore> store;
    // STGM_READ opens the store read-only.
    const HRESULT hr = device_->OpenPropertyStore(STGM_READ, store.put());
    if (FAILED(hr)) return failure(hr);
    if (!store) return failure(E_POINTER);
    return std::make_unique<ComPropertyStore>(std::move(store));
  }

  ca::ComResult<std::unique_ptr<ca::AudioClient>> activate_audio_client() override {
    ComRef<IAudioClient> client;
    // put_void hands over the ComRef slot as the void** that Activate fills with the requested
    // interface.
    const HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
    if (FAILED(hr)) return failure(hr);
    if (!client) return failure(E_POINTER);
    return std::make_unique<ComAudioClient>(std::move(client));
  }

 private:
  ComRef<IMMDevice> device_;
};

class ComCollection final : public ca::EndpointCollection {
 public:
  explicit ComCollection(ComRef<IMMDeviceCollection> c) : collection_(std::move(c)) {}

  ca::ComResult<std::uint32_t> count() override {
    UINT count = 0;
    const HRESULT hr = collection_->GetCount(&count);
    if (FAILED(hr)) return failure(hr);
    return count;
  }

  // index runs from 0 to count() minus 1; an index outside that range comes back as the failure
  // HRESULT from Item.
  ca::ComResult<std::unique_ptr<ca::Endpoint>> item(std::uint32_t index) override {
    ComRef<IMMDevice> device;
    const HRESULT hr = collection_->Item(index, device.put());
    if (FAILED(hr)) return failure(hr);
    if (!device) return failure(E_POINTER);
    return std::make_unique<ComEndpoint>(std::move(device));
  }

 private:
  ComRef<IMMDeviceCollection> collection_;
};

// Every flow other than Capture maps to eRender, and every role other than Console maps to
// eCommunications.
EDataFlow to_windows(ca::DataFlow flow) { return flow == ca::DataFlow::Capture ? eCapture : eRender; }
ERole to_windows(ca::Role role) { return role == ca::Role::Console ? eConsole : eCommunications; }

class ComEnumerator final : public ca::DeviceEnumerator {
 public:
  explicit ComEnumerator(ComRef<IMMDeviceEnumerator> e) : enumerator_(std::move(e)) {}

  ca::ComResult<std::unique_ptr<ca::EndpointCollection>> enum_audio_endpoints(ca::DataFlow flow,
                                                                              std::uint32_t state_mask) override {
    ComRef<IMMDeviceCollection> collection;
    // state_mask is passed through unchanged as the set of DEVICE_STATE_* bits to include.
    const HRESULT hr = enumerator_->EnumAudioEndpoints(to_windows(flow), state_mask, collection.put());
    if (FAILED(hr)) return failure(hr);
    if (!collection) return failure(E_POINTER);
    return std::make_unique<ComCollection>(std::move(collection));
  }

  ca::ComResult<std::unique_ptr<ca::Endpoint>> default_audio_endpoint(ca::DataFlow flow, ca::Role role) override {
    ComRef<IMMDevice> device;
    const HRESULT hr = enumerator_->GetDefaultAudioEndpoint(to_windows(flow), to_windows(role), device.put());
    if (FAILED(hr)) return failure(hr);
    if (!device) return failure(E_POINTER);
    return std::make_unique<ComEndpoint>(std::move(device));
  }

 private:
  ComRef<IMMDeviceEnumerator> enumerator_;
};

class ComCoreAudio final : public ca::CoreAudio {
 public:
  // The HRESULT is discarded, so a thread already in the multithreaded apartment (S_FALSE) or in a
  // single-threaded one (RPC_E_CHANGED_MODE) carries on.
  void initialize_com() override { static_cast<void>(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }

  // COM must already be initialized on the calling thread, as initialize_com does; otherwise
  // CoCreateInstance fails and its HRESULT is returned.
  ca::ComResult<std::unique_ptr<ca::DeviceEnumerator>> create_device_enumerator() override {
    ComRef<IMMDeviceEnumerator> enumerator;
    const HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                        __uuidof(IMMDeviceEnumerator), enumerator.put_void());
    if (FAILED(hr)) return failure(hr);
    if (!enumerator) return failure(E_POINTER);
    return std::make_unique<ComEnumerator>(std::move(enumerator));
  }
};

}  // namespace

// The error object's description is preferred because it is specific to the failed call. Reading
// it takes the object off the thread. When it is empty, the system message table's text for hr is
// used instead.
ca::ComError com_error_from_hresult(HRESULT hr) {
  std::string description = error_object_text();
  if (description.empty()) description = system_text(static_cast<DWORD>(hr));
  return ca::ComError{static_cast<std::int32_t>(hr), ca::com_error_text(description, hr)};
}

// Only creates the object; no COM call is made until initialize_com or create_device_enumerator is
// called.
std::unique_ptr<ca::CoreAudio> make_core_audio() { return std::make_unique<ComCoreAudio>(); }

}  // namespace morlinex::platform::win32
