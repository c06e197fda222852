/*
 * Implements the platform audio layer on WASAPI in shared mode. WasapiDevices lists the active
 * endpoints, or the default console endpoint, and wraps each in a WasapiDevice, which reports the
 * engine's mix format as its default config and builds streams. A WasapiStream is initialized with
 * the requested format and asks the engine to convert when that differs from the mix format.
 * play() starts the client and a thread that exchanges frames with the callbacks on each engine
 * event, repacking 24-bit samples. hresult_text writes every error message.
 */
#include "platform/win32/audio_devices.h"

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>
#include <objbase.h>
#include <propsys.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/threads.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/os_error.h"

namespace morlinex::platform::win32 {

namespace {

// Documented values, defined here so that no GUID library has to provide them.
constexpr CLSID mm_device_enumerator_clsid = {0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
constexpr GUID subtype_pcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID subtype_ieee_float = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr PROPERTYKEY device_friendly_name = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
constexpr PROPERTYKEY device_description = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 2};

/// The layer's error text for a failed call.
std::string failure(HRESULT hr) { return hresult_text(hr); }

/// Keeps the process's multithreaded apartment alive, so any thread may use the layer's
/// objects (threads that never initialise COM join the MTA implicitly).
class MtaUsage {
 public:
  // ok_ records whether the usage was taken, so the destructor decrements only a usage it holds.
  MtaUsage() { ok_ = SUCCEEDED(CoIncrementMTAUsage(&cookie_)); }
  ~MtaUsage() {
    if (ok_) CoDecrementMTAUsage(cookie_);
  }
  MtaUsage(const MtaUsage&) = delete;
  MtaUsage& operator=(const MtaUsage&) = delete;

 private:
  CO_MTA_USAGE_COOKIE cookie_ = nullptr;
  bool ok_ = false;
};

/// COM on a thread of the layer's own, for its lifetime.
class ThreadComScope {
 public:
  // Any successful CoInitializeEx, including an already-initialized apartment, is balanced by
  // CoUninitialize; a failed one is not.
  ThreadComScope() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
  ~ThreadComScope() {
    if (initialized_) CoUninitialize();
  }

 private:
  bool initialized_;
};

/// The sample format of a wave format, or the reason there is none.
std::expected<SampleFormat, std::string> sample_format_of(const WAVEFORMATEX& format) {
  bool is_float = format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  bool is_pcm = format.wFormatTag == WAVE_FORMAT_PCM;
  // The extension beyond WAVEFORMATEX is 22 bytes, so SubFormat is read only when the structure
  // holds it. A shorter extensible format leaves both flags false and ends in the error below.
  if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22) {
    const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format);
    is_float = IsEqualGUID(extensible.SubFormat, subtype_ieee_float);
    is_pcm = IsEqualGUID(extensible.SubFormat, subtype_pcm);
  }
  // Float data of any other width, and PCM of widths not listed, falls through to the error text.
  if (is_float && format.wBitsPerSample == 32) return SampleFormat::F32;
  if (is_float && format.wBitsPerSample == 64) return SampleFormat::F64;
  if (is_pcm) {
    switch (format.wBitsPerSample) {
      // 32-bit PCM maps to I32, never to a float format; only a float tag or subtype gives F32.
      case 8: return SampleFormat::U8;  // 8-bit wave data is unsigned
      case 16: return SampleFormat::I16;
      case 24: return SampleFormat::I24;
      case 32: return SampleFormat::I32;
      case 64: return SampleFormat::I64;
      default: break;
    }
  }
  char text[96];
  // Example: a tag of 0x0001 with 12 bits is reported as "tag 0x0001, 12 bits".
  std::snprintf(text, sizeof text, "the mix format (tag 0x%04X, %u bits) has no sample format here",
                static_cast<unsigned>(format.wFormatTag), static_cast<unsigned>(format.wBitsPerSample));
  return std::unexpected(std::string(text));
}

/// Bytes of one sample in the device's buffer (24-bit samples are packed in three).
std::size_t device_stride(SampleFormat format) {
  // Example: a stereo I24 frame takes 6 bytes in the device's buffer.
  return format == SampleFormat::I24 || format == SampleFormat::U24 ? 3 : sample_format_stride(format);
}

/// The wave format of a stream configuration.
WAVEFORMATEXTENSIBLE wave_format_of(const StreamConfig& config) {
  WAVEFORMATEXTENSIBLE f{};
  const WORD bits = static_cast<WORD>(sample_format_bits(config.format));
  const bool is_float = config.format == SampleFormat::F32 || config.format == SampleFormat::F64;
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = config.channels;
  f.Format.nSamplesPerSec = config.sample_rate;
  // wBitsPerSample gives the container size (24 for a three-byte I24 sample), and
  // wValidBitsPerSample gives sample_format_bits. With 2 channels of 3 bytes, nBlockAlign is 6,
  // and at 48000 Hz nAvgBytesPerSec is 288000.
  f.Format.wBitsPerSample = static_cast<WORD>(device_stride(config.format) * 8);
  f.Format.nBlockAlign = static_cast<WORD>(f.Format.nChannels * f.Format.wBitsPerSample / 8);
  f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * f.Format.nBlockAlign;
  // This gives the size of the extension that follows WAVEFORMATEX, so the engine reads SubFormat
  // and the valid bits.
  f.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  f.Samples.wValidBitsPerSample = bits;
  // A mask of 0 assigns no speaker positions to the channels.
  f.dwChannelMask = 0;
  f.SubFormat = is_float ? subtype_ieee_float : subtype_pcm;
  return f;
}

std::expected<ComRef<IAudioClient>, std::string> activate_client(IMMDevice* device) {
  ComRef<IAudioClient> client;
  const HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.put_void());
  if (FAILED(hr)) return std::unexpected(failure(hr));
  return client;
}

std::expected<StreamConfig, std::string> mix_config(IAudioClient* client) {
  TaskMem<WAVEFORMATEX> mix;
  // The mix format is the engine's shared-mode format; a layout that sample_format_of cannot name
  // fails with its text.
  const HRESULT hr = client->GetMixFormat(mix.put());
  if (FAILED(hr)) return std::unexpected(failure(hr));
  auto format = sample_format_of(*mix.get());
  if (!format) return std::unexpected(format.error());
  return StreamConfig{mix.get()->nSamplesPerSec, mix.get()->nChannels, *format};
}

// 24-bit samples travel packed in the device's buffer and in a 32-bit value in blocks.
void unpack_24(const BYTE* packed, std::size_t samples, std::int32_t* out, bool is_signed) {
  for (std::size_t i = 0; i < samples; ++i, packed += 3) {
    // The three bytes are assembled low first. For I24, bit 23 is extended into the top byte:
    // bytes 00 00 80 give 0x800000, then 0xFF800000 (−8388608). U24 stays within 0..0xFFFFFF.
    std::uint32_t v = packed[0] | (packed[1] << 8) | (static_cast<std::uint32_t>(packed[2]) << 16);
    if (is_signed && (v & 0x800000u)) v |= 0xFF000000u;
    out[i] = static_cast<std::int32_t>(v);
  }
}

void pack_24(const std::int32_t* in, std::size_t samples, BYTE* packed) {
  for (std::size_t i = 0; i < samples; ++i, packed += 3) {
    // Only the low three bytes are kept, so a value outside the 24-bit range wraps.
    const auto v = static_cast<std::uint32_t>(in[i]);
    packed[0] = static_cast<BYTE>(v);
    packed[1] = static_cast<BYTE>(v >> 8);
    packed[2] = static_cast<BYTE>(v >> 16);
  }
}

/// A shared-mode stream woken by the audio engine's event once per device period.
class WasapiStream final : public AudioStream {
 public:
  static std::expected<std::unique_ptr<AudioStream>, std::string> build(IMMDevice* device, bool capture,
                                                                        const StreamConfig& config,
                                                                        InputCallback on_input,
                                                                        OutputCallback on_output,
                                                                        StreamErrorCallback on_error) {
    // The steps run in order: activate, read the mix format, Initialize, construct, prepare. A
    // failure at any step returns its text, and the client and stream built so far are released
    // with it.
    auto client = activate_client(device);
    if (!client) return std::unexpected(client.error());
    auto mix = mix_config(client->get());
    DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    // The mix format needs no conversion; anything else asks the engine for one.
    if (!mix || !(*mix == config)) flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    WAVEFORMATEXTENSIBLE format = wave_format_of(config);
    // The buffer duration is in 100-ns units. A periodicity of 0 is what shared mode requires.
    HRESULT hr = (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, buffer_duration, 0,
                                       reinterpret_cast<const WAVEFORMATEX*>(&format), nullptr);
    if (FAILED(hr)) return std::unexpected(failure(hr));

    // The constructor is private, so make_unique cannot call it and new is used instead.
    auto stream = std::unique_ptr<WasapiStream>(new WasapiStream(std::move(*client), capture, config,
                                                                 std::move(on_input), std::move(on_output),
                                                                 std::move(on_error)));
    // When prepare fails, the destructor closes whichever events were created; started_ is still
    // false, so Stop is not called.
    if (auto ready = stream->prepare(); !ready) return std::unexpected(ready.error());
    return std::unique_ptr<AudioStream>(std::move(stream));
  }

  ~WasapiStream() override {
    // The order matters. The stop event ends the thread's wait, and the join comes before Stop and
    // before the handles close, because the thread waits on both events and uses the client until
    // it returns.
    if (stop_event_) SetEvent(stop_event_);
    if (thread_.joinable()) thread_.join();
    if (started_) client_->Stop();
    if (ready_event_) CloseHandle(ready_event_);
    if (stop_event_) CloseHandle(stop_event_);
  }

  std::expected<void, std::string> play() override {
    // A second play() does nothing; the thread already runs.
    if (started_) return {};
    if (!capture_) {
      // Start with a full buffer, so the first period does not play a gap.
      if (auto filled = render_available(); !filled) return std::unexpected(filled.error());
    }
    const HRESULT hr = client_->Start();
    if (FAILED(hr)) return std::unexpected(failure(hr));
    // started_ is set before the thread starts, so the destructor stops the client even when
    // creating the thread throws.
    started_ = true;
    try {
      // The thread captures this; the destructor's join keeps it from running past the stream's
      // lifetime.
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return std::unexpected(std::string("cannot start the stream thread: ") + e.what());
    }
    return {};
  }

 private:
  // 100 ms: room for a late wake-up; the event still comes every device period.
  static constexpr REFERENCE_TIME buffer_duration = 1'000'000;

  WasapiStream(ComRef<IAudioClient> client, bool capture, const StreamConfig& config, InputCallback on_input,
               OutputCallback on_output, StreamErrorCallback on_error)
      : client_(std::move(client)),
        capture_(capture),
        config_(config),
        channels_(std::max<std::uint16_t>(config.channels, 1)),
        on_input_(std::move(on_input)),
        on_output_(std::move(on_output)),
        on_error_(std::move(on_error)) {}

  std::expected<void, std::string> prepare() {
    // The ready event resets itself, so each engine signal wakes a single wait. The stop event is
    // manual-reset and stays signalled once set, so every later wait sees it.
    ready_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ready_event_ || !stop_event_) return std::unexpected(system_message(GetLastError()));
    // With the event-callback flag, Start fails unless a handle was set first, so prepare runs
    // before any play().
    HRESULT hr = client_->SetEventHandle(ready_event_);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    hr = client_->GetBufferSize(&buffer_frames_);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    hr = capture_ ? client_->GetService(__uuidof(IAudioCaptureClient), capture_client_.put_void())
                  : client_->GetService(__uuidof(IAudioRenderClient), render_client_.put_void());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    // The scratch buffer is sized for a whole device buffer in block layout, frames × channels ×
    // block stride. Example: 4800 frames × 2 × 4 = 38400 bytes.
    scratch_.assign(static_cast<std::size_t>(buffer_frames_) * channels_ * sample_format_stride(config_.format),
                    std::byte{0});
    return {};
  }

  void run() {
    ThreadComScope com;
    set_current_thread_name(capture_ ? "wasapi-capture" : "wasapi-render");
    const HANDLE events[2] = {stop_event_, ready_event_};
    for (;;) {
      // When both events are signalled, the wait reports the lowest index, so stop, listed first,
      // wins over pending data.
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (woke != WAIT_OBJECT_0 + 1) return;  // stopped, or the wait itself failed
      // There is one exchange per wake-up. Capture drains every pending packet; render tops the
      // buffer up.
      const auto exchanged = capture_ ? capture_available() : render_available();
      if (!exchanged) {
        // The stream is gone (an unplugged device, typically): report it once and end.
        on_error_(exchanged.error());
        return;
      }
    }
  }

  std::expected<void, std::string> capture_available() {
    for (;;) {
      UINT32 packet = 0;
      HRESULT hr = capture_client_->GetNextPacketSize(&packet);
      if (FAILED(hr)) return std::unexpected(failure(hr));
      // Packets are taken until the engine reports none left, so several can be delivered in one
      // wake-up.
      if (packet == 0) return {};
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      hr = capture_client_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(hr)) return std::unexpected(failure(hr));
      // With the silent flag the engine's data is not to be used, so deliver passes silence
      // instead.
      deliver(data, frames, (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0);
      // Releases exactly the frames obtained from GetBuffer.
      hr = capture_client_->ReleaseBuffer(frames);
      if (FAILED(hr)) return std::unexpected(failure(hr));
    }
  }

  void deliver(const BYTE* data, UINT32 frames, bool silent) {
    const std::size_t samples = static_cast<std::size_t>(frames) * channels_;
    const std::size_t bytes = samples * sample_format_stride(config_.format);
    // Scratch grows when a packet is larger than the room prepare allocated, and it never shrinks.
    if (bytes > scratch_.size()) scratch_.resize(bytes);
    const std::byte* block = reinterpret_cast<const std::byte*>(data);
    if (silent) {
      fill_silence(scratch_.data(), samples);
      block = scratch_.data();
    } else if (config_.format == SampleFormat::I24 || config_.format == SampleFormat::U24) {
      // Packed samples are widened into scratch. Other formats are passed as a pointer into the
      // engine's buffer, which is valid only until ReleaseBuffer below.
      unpack_24(data, samples, reinterpret_cast<std::int32_t*>(scratch_.data()), config_.format == SampleFormat::I24);
      block = scratch_.data();
    }
    on_input_(InputBlock{config_.format, block, samples});
  }

  std::expected<void, std::string> render_available() {
    UINT32 padding = 0;
    HRESULT hr = client_->GetCurrentPadding(&padding);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    // min keeps the free space from going below zero. Example: a 4800-frame buffer with 3840
    // frames of padding leaves 960 frames to write.
    const UINT32 frames = buffer_frames_ - std::min(padding, buffer_frames_);
    if (frames == 0) return {};
    BYTE* data = nullptr;
    hr = render_client_->GetBuffer(frames, &data);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    const std::size_t samples = static_cast<std::size_t>(frames) * channels_;
    const bool packed = config_.format == SampleFormat::I24 || config_.format == SampleFormat::U24;
    std::byte* block = packed ? scratch_.data() : reinterpret_cast<std::byte*>(data);
    // The block is silent before the callback runs, so any samples the callback leaves unwritten
    // play as silence.
    fill_silence(block, samples);
    on_output_(OutputBlock{config_.format, block, samples});
    // 24-bit samples are written by the callback in 32-bit layout in scratch, then packed into the
    // engine's buffer before it is released.
    if (packed) pack_24(reinterpret_cast<const std::int32_t*>(scratch_.data()), samples, data);
    hr = render_client_->ReleaseBuffer(frames, 0);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    return {};
  }

  /// Unsigned formats are silent at half their range.
  void fill_silence(std::byte* block, std::size_t samples) const {
    const std::size_t stride = sample_format_stride(config_.format);
    // Zero bytes already give silence for signed and float formats. Unsigned formats are then
    // overwritten with their midpoints, e.g. 0x8000 for U16. U24 is filled as 32-bit values,
    // matching the block layout.
    std::memset(block, 0, samples * stride);
    switch (config_.format) {
      case SampleFormat::U8: std::memset(block, 0x80, samples); break;
      case SampleFormat::U16: std::fill_n(reinterpret_cast<std::uint16_t*>(block), samples, 0x8000); break;
      case SampleFormat::U24: std::fill_n(reinterpret_cast<std::uint32_t*>(block), samples, 0x800000u); break;
      case SampleFormat::U32: std::fill_n(reinterpret_cast<std::uint32_t*>(block), samples, 0x80000000u); break;
      case SampleFormat::U64:
        std::fill_n(reinterpret_cast<std::uint64_t*>(block), samples, std::uint64_t{1} << 63);
        break;
      default: break;
    }
  }

  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> capture_client_;
  ComRef<IAudioRenderClient> render_client_;
  bool capture_;
  StreamConfig config_;
  std::uint16_t channels_;
  InputCallback on_input_;
  OutputCallback on_output_;
  StreamErrorCallback on_error_;
  HANDLE ready_event_ = nullptr;
  HANDLE stop_event_ = nullptr;
  UINT32 buffer_frames_ = 0;
  std::vector<std::byte> scratch_;  // silence and repacked 24-bit samples
  bool started_ = false;
  std::thread thread_;
};

class WasapiDevice final : public AudioDevice {
 public:
  WasapiDevice(ComRef<IMMDevice> device, EDataFlow flow) : device_(std::move(device)), flow_(flow) {}

  std::expected<std::string, std::string> id() const override {
    TaskMem<wchar_t> id;
    const HRESULT hr = device_->GetId(id.put());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    // The endpoint id comes as a wide string and is converted with narrow.
    return narrow(id.get());
  }

  std::optional<std::string> description() const override {
    ComRef<IPropertyStore> properties;
    if (FAILED(device_->OpenPropertyStore(STGM_READ, properties.put()))) return std::nullopt;
    // The friendly name is tried before the description. The first that holds a non-null wide
    // string wins, and each PROPVARIANT is cleared before the next key or the return.
    for (const PROPERTYKEY& key : {device_friendly_name, device_description}) {
      PROPVARIANT value;
      PropVariantInit(&value);
      std::optional<std::string> text;
      if (SUCCEEDED(properties->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal != nullptr) {
        text = narrow(value.pwszVal);
      }
      PropVariantClear(&value);
      if (text) return text;
    }
    return std::nullopt;
  }

  std::expected<StreamConfig, std::string> default_input_config() const override {
    // The direction check keeps a render endpoint from reporting an input config; the same rule
    // guards each build below.
    if (flow_ != eCapture) return std::unexpected("the endpoint is not a capture device");
    return default_config();
  }

  std::expected<StreamConfig, std::string> default_output_config() const override {
    if (flow_ != eRender) return std::unexpected("the endpoint is not a render device");
    return default_config();
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                               InputCallback on_data,
                                                                               StreamErrorCallback on_error) override {
    if (flow_ != eCapture) return std::unexpected("the endpoint is not a capture device");
    // The other direction's callback is null; the stream calls only the one that matches capture.
    return WasapiStream::build(device_.get(), true, config, std::move(on_data), nullptr, std::move(on_error));
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                OutputCallback on_data,
                                                                                StreamErrorCallback on_error) override {
    if (flow_ != eRender) return std::unexpected("the endpoint is not a render device");
    return WasapiStream::build(device_.get(), false, config, nullptr, std::move(on_data), std::move(on_error));
  }

 private:
  std::expected<StreamConfig, std::string> default_config() const {
    // Each call activates a new client just to read its mix format, and the client is released on
    // return.
    auto client = activate_client(device_.get());
    if (!client) return std::unexpected(client.error());
    return mix_config(client->get());
  }

  ComRef<IMMDevice> device_;
  EDataFlow flow_;
};

class WasapiDevices final : public AudioDevices {
 public:
  std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> input_devices() override {
    return list(eCapture);
  }
  std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> output_devices() override {
    return list(eRender);
  }
  std::unique_ptr<AudioDevice> default_input_device() override { return default_device(eCapture); }
  std::unique_ptr<AudioDevice> default_output_device() override { return default_device(eRender); }

 private:
  static std::expected<ComRef<IMMDeviceEnumerator>, std::string> enumerator() {
    ComRef<IMMDeviceEnumerator> e;
    const HRESULT hr = CoCreateInstance(mm_device_enumerator_clsid, nullptr, CLSCTX_ALL,
                                        __uuidof(IMMDeviceEnumerator), e.put_void());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    return e;
  }

  std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> list(EDataFlow flow) {
    auto e = enumerator();
    if (!e) return std::unexpected(e.error());
    ComRef<IMMDeviceCollection> collection;
    // Only active endpoints are listed. An item that Item() cannot return is skipped, so the list
    // can be shorter than count.
    HRESULT hr = (*e)->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, collection.put());
    if (FAILED(hr)) return std::unexpected(failure(hr));
    UINT count = 0;
    hr = collection->GetCount(&count);
    if (FAILED(hr)) return std::unexpected(failure(hr));
    std::vector<std::unique_ptr<AudioDevice>> devices;
    for (UINT i = 0; i < count; ++i) {
      ComRef<IMMDevice> device;
      if (SUCCEEDED(collection->Item(i, device.put()))) {
        devices.push_back(std::make_unique<WasapiDevice>(std::move(device), flow));
      }
    }
    return devices;
  }

  std::unique_ptr<AudioDevice> default_device(EDataFlow flow) {
    auto e = enumerator();
    if (!e) return nullptr;
    ComRef<IMMDevice> device;
    // This uses the console role. Any failure, including an absent endpoint, gives nullptr rather
    // than an error text.
    if (FAILED((*e)->GetDefaultAudioEndpoint(flow, eConsole, device.put()))) return nullptr;
    return std::make_unique<WasapiDevice>(std::move(device), flow);
  }

  // Held for the devices object's lifetime, so the MTA stays up while it lists and builds.
  MtaUsage mta_;
};

struct KnownResult {
  HRESULT hr;
  const char* text;
};

// The descriptions of the Core Audio documentation.
constexpr KnownResult audio_client_results[] = {
    {AUDCLNT_E_NOT_INITIALIZED, "The audio stream has not been successfully initialized."},
    {AUDCLNT_E_ALREADY_INITIALIZED, "The IAudioClient object is already initialized."},
    {AUDCLNT_E_WRONG_ENDPOINT_TYPE, "The endpoint device is of the wrong type for this operation."},
    {AUDCLNT_E_DEVICE_INVALIDATED,
     "The audio endpoint device has been unplugged, or the audio hardware or associated hardware resources have been "
     "reconfigured, disabled, removed, or otherwise made unavailable for use."},
    {AUDCLNT_E_NOT_STOPPED, "The audio stream was not stopped at the time of the call."},
    {AUDCLNT_E_BUFFER_TOO_LARGE, "The buffer size requested is larger than the available space."},
    {AUDCLNT_E_UNSUPPORTED_FORMAT, "The audio engine (shared mode) or audio endpoint device (exclusive mode) does not "
                                   "support the specified format."},
    {AUDCLNT_E_DEVICE_IN_USE, "The endpoint device is already in use."},
    {AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED, "The user has disabled exclusive-mode use of the device."},
    {AUDCLNT_E_ENDPOINT_CREATE_FAILED, "The endpoint could not be created."},
    {AUDCLNT_E_SERVICE_NOT_RUNNING, "The Windows audio service is not running."},
    {AUDCLNT_E_BUFFER_ERROR, "The audio buffer could not be retrieved."},
    {AUDCLNT_E_CPUUSAGE_EXCEEDED, "The audio engine's processing exceeded its CPU budget."},
    {AUDCLNT_E_RESOURCES_INVALIDATED, "The audio stream's resources were invalidated."},
};

}  // namespace

std::string hresult_text(HRESULT hr) {
  std::string text;
  // The whole table is scanned; codes that are not listed fall back to the system's message for
  // the value.
  for (const KnownResult& known : audio_client_results) {
    if (known.hr == hr) text = known.text;
  }
  if (text.empty()) text = system_message(static_cast<DWORD>(hr));
  // Whatever the text's source, the code follows it in parentheses as hresult_hex writes it.
  return text + " (" + hresult_hex(hr) + ")";
}

// Each call creates a separate devices object, and each takes its own MTA usage.
std::unique_ptr<AudioDevices> make_audio_devices() { return std::make_unique<WasapiDevices>(); }

}  // namespace morlinex::platform::win32
