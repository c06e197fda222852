/*
 * Simulates the machine's audio devices for the native build. A shared core holds the device list,
 * the defaults and the loopback links; each stream opened on a device runs its own thread that,
 * about every 10 ms, either renders an input block (sines, noise, DC offset, a sample buffer, plus
 * what linked outputs played) or asks an output callback for a block and records it on the link's
 * tape. An input reads a link's tape back later, scaled and optionally low-pass filtered, so what
 * the speakers play reaches the microphone. Each device can be set to fail at a chosen step, and
 * the profile section reader rebuilds all of it from JSON.
 */
#include "platform/sim/audio.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <numbers>
#include <span>
#include <system_error>
#include <thread>

#include "platform/sim/sample_codec.h"
#include "platform/threads.h"

namespace morlinex::platform::sim {

namespace {

using Clock = std::chrono::steady_clock;

/// One device of the machine. The setup is read under Core::lock; unplugging is seen by
/// the device's running streams through the flag.
struct DeviceState {
  explicit DeviceState(SimDeviceSetup s) : setup(std::move(s)) {}
  SimDeviceSetup setup;
  // Stored with release only after unplug_text is written, and loaded with acquire by stream
  // threads, so a thread that sees the flag also sees the text.
  std::atomic<bool> unplugged{false};
  std::string unplug_text;  // written before `unplugged` is set
};

/// What an output played, by absolute frame number counted from the machine's epoch at
/// the output stream's rate. A slot holds one frame and the number of the frame it
/// holds, so a frame that was never played (or was overwritten since) reads as silence.
class LoopTape {
 public:
  // Frames older than this many are overwritten; at 2^18 slots a delay of 2000 ms still fits at
  // rates up to about 131 kHz.
  static constexpr std::size_t slots = std::size_t{1} << 18;  // over 5 s at 48 kHz

  // Each output stream that opens on the link calls this, which wipes everything played so far; a
  // zero rate or channel count becomes one, so the division in write and the modulo stay defined.
  void configure(std::uint32_t rate, std::uint16_t channels) {
    std::scoped_lock lock(lock_);
    rate_ = std::max<std::uint32_t>(rate, 1);
    channels_ = std::max<std::uint16_t>(channels, 1);
    frames_.assign(slots * channels_, 0.0f);
    // -1 marks every slot empty, because the frame numbers written here, counted from the epoch,
    // are never negative.
    tags_.assign(slots, -1);
  }

  void write(std::int64_t first_frame, std::span<const float> interleaved) {
    std::scoped_lock lock(lock_);
    // Before the first configure there is no storage to write into.
    if (frames_.empty()) return;
    // Trailing samples that do not make a whole frame are dropped.
    const std::size_t count = interleaved.size() / channels_;
    for (std::size_t f = 0; f < count; ++f) {
      const std::int64_t frame = first_frame + static_cast<std::int64_t>(f);
      // Example: frame 262145 lands in slot 1, replacing frame 1 and its tag.
      const std::size_t slot = static_cast<std::size_t>(frame) % slots;
      tags_[slot] = frame;
      std::copy_n(interleaved.begin() + static_cast<std::ptrdiff_t>(f * channels_), channels_,
                  frames_.begin() + static_cast<std::ptrdiff_t>(slot * channels_));
    }
  }

  /// Linear interpolation at `seconds` since the epoch. For a mono reader (`mix` set)
  /// the mean of all channels, else channel min(channel, channels − 1).
  float read(double seconds, std::uint16_t channel, bool mix) const {
    std::scoped_lock lock(lock_);
    if (frames_.empty()) return 0.0f;
    const double position = seconds * rate_;
    // The negated comparison also refuses NaN, which fails every comparison; a time before the
    // epoch reads as silence.
    if (!(position >= 0.0)) return 0.0f;
    const auto first = static_cast<std::int64_t>(std::floor(position));
    // Example: position 100.25 blends frames 100 and 101 with weights 0.75 and 0.25.
    const float t = static_cast<float>(position - static_cast<double>(first));
    const float a = frame_value(first, channel, mix);
    const float b = frame_value(first + 1, channel, mix);
    return a + (b - a) * t;
  }

 private:
  float frame_value(std::int64_t frame, std::uint16_t channel, bool mix) const {
    const std::size_t slot = static_cast<std::size_t>(frame) % slots;
    // A slot that holds another frame (never written, or overwritten by one 2^18 frames later)
    // reads as silence.
    if (tags_[slot] != frame) return 0.0f;
    const float* values = &frames_[slot * channels_];
    if (mix) {
      float sum = 0.0f;
      for (std::uint16_t c = 0; c < channels_; ++c) sum += values[c];
      return sum / static_cast<float>(channels_);
    }
    // A reader with more channels than the tape repeats the tape's last channel.
    return values[std::min<std::uint16_t>(channel, channels_ - 1)];
  }

  mutable std::mutex lock_;
  std::uint32_t rate_ = 1;
  std::uint16_t channels_ = 1;
  std::vector<float> frames_;
  std::vector<std::int64_t> tags_;
};

// One loopback: its settings, and the tape that its output stream writes and its input stream
// reads; the streams of both devices share it.
struct LoopLink {
  SimLoopbackSetup setup;
  LoopTape tape;
};

// SplitMix64: advances the state by a fixed step and scrambles the result, giving a sequence that
// repeats exactly for the same seed.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

// State shared by SimAudio and by every device handle and stream made from it, all holding it by
// shared_ptr, so it outlives the SimAudio while any of them is alive. The lists, defaults and
// failure text are guarded by `lock`; the counters are atomics that are read without it.
struct SimAudio::Core {
  mutable std::mutex lock;
  std::vector<std::shared_ptr<DeviceState>> devices;
  std::optional<std::string> default_input;
  std::optional<std::string> default_output;
  std::vector<std::shared_ptr<LoopLink>> links;
  std::optional<std::string> listing_failure;
  // Time zero for tape frame numbers, so outputs and inputs opened at different moments agree on
  // when each frame played.
  const Clock::time_point epoch = Clock::now();

  // Streams alive now, the most inputs that were ever alive at once, and the number of streams
  // ever constructed; stream_counts reports them.
  std::atomic<int> open_inputs{0};
  std::atomic<int> open_outputs{0};
  std::atomic<int> most_open_inputs{0};
  std::atomic<int> inputs_built{0};
  std::atomic<int> outputs_built{0};

  // Linear search by id; every caller here already holds `lock`.
  std::shared_ptr<DeviceState> find(std::string_view id) const {
    for (const auto& device : devices) {
      if (device->setup.id == id) return device;
    }
    return nullptr;
  }

  // The links whose output side (for an output stream) or input side (for an input stream) names
  // this device.
  std::vector<std::shared_ptr<LoopLink>> links_with(std::string_view id, SimDirection side) const {
    std::vector<std::shared_ptr<LoopLink>> found;
    for (const auto& link : links) {
      if ((side == SimDirection::Output ? link->setup.output_id : link->setup.input_id) == id) found.push_back(link);
    }
    return found;
  }

  // The compare-exchange loop keeps concurrent opens from lowering the peak: a failed exchange
  // reloads `most`, and the loop retries only while now_open is still higher.
  void note_input_opened() {
    inputs_built.fetch_add(1);
    const int now_open = open_inputs.fetch_add(1) + 1;
    int most = most_open_inputs.load();
    while (now_open > most && !most_open_inputs.compare_exchange_weak(most, now_open)) {
    }
  }
};

namespace {

using Core = SimAudio::Core;

/// A real-time stream: its thread wakes every block of about 10 ms and exchanges one
/// block with the callback. A thread that falls more than a second behind (a stalled
/// machine) skips ahead instead of delivering a burst.
class SimStream final : public AudioStream {
 public:
  // Zero channels or rate become one. A block is a hundredth of the rate, and never less than one
  // frame: 480 frames at 48000 Hz, 441 at 44100 Hz.
  SimStream(std::shared_ptr<Core> core, std::shared_ptr<DeviceState> device, StreamConfig config,
            SimSignal signal, std::vector<std::shared_ptr<LoopLink>> links, InputCallback on_input,
            OutputCallback on_output, StreamErrorCallback on_error)
      : core_(std::move(core)),
        device_(std::move(device)),
        config_(config),
        signal_(std::move(signal)),
        links_(std::move(links)),
        on_input_(std::move(on_input)),
        on_output_(std::move(on_output)),
        on_error_(std::move(on_error)),
        direction_(on_output_ ? SimDirection::Output : SimDirection::Input),
        channels_(std::max<std::uint16_t>(config.channels, 1)),
        rate_(std::max<std::uint32_t>(config.sample_rate, 1)),
        block_frames_(std::max<std::uint32_t>(rate_ / 100, 1)),
        error_after_secs_(device_->setup.error_after_secs),
        error_text_(device_->setup.error_text),
        fail_start_(device_->setup.fail_start),
        start_delay_(std::chrono::duration<double>(device_->setup.start_delay_secs)) {
    // Counts are taken at construction, not at play, so a stream that is built but never played
    // still counts as open until it is destroyed.
    if (direction_ == SimDirection::Input) {
      core_->note_input_opened();
    } else {
      core_->outputs_built.fetch_add(1);
      core_->open_outputs.fetch_add(1);
      // Every output stream resets its links' tapes to its own rate and channels, erasing what
      // earlier outputs wrote.
      for (const auto& link : links_) link->tape.configure(rate_, channels_);
    }
    // One filter state per link and channel, starting at zero.
    low_pass_state_.assign(links_.size() * channels_, 0.0f);
  }

  // stopping_ is set under the lock, so the thread's predicate check cannot miss it; joining
  // before the counts drop means no callback runs once destruction returns.
  ~SimStream() override {
    {
      std::scoped_lock lock(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (direction_ == SimDirection::Input) {
      core_->open_inputs.fetch_sub(1);
    } else {
      core_->open_outputs.fetch_sub(1);
    }
  }

  // The delay and the start failure come before the running check, so every call to play sleeps
  // and fails alike; a second play on a running stream just succeeds.
  std::expected<void, std::string> play() override {
    if (start_delay_.count() > 0) std::this_thread::sleep_for(start_delay_);  // the simulated hang
    if (fail_start_) return std::unexpected(*fail_start_);
    if (thread_.joinable()) return {};
    try {
      // The thread uses `this`, which stays valid because the destructor joins the thread before
      // any member goes away.
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return std::unexpected(std::string("cannot start the stream thread: ") + e.what());
    }
    // Returns once the thread runs under its own name (a new thread starts with its
    // creator's name on Linux).
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] { return running_; });
    return {};
  }

 private:
  // Each block is scheduled from a fixed start by block number instead of by sleeping a fixed
  // time, so lateness does not build up. Example at 48 kHz: input block 0 is delivered at start
  // plus 10 ms, while output block 0 is requested at start itself.
  void run() {
    set_current_thread_name(direction_ == SimDirection::Input ? "sim-audio-in" : "sim-audio-out");
    {
      std::scoped_lock lock(lock_);
      running_ = true;
    }
    wake_.notify_all();
    const Clock::time_point start = Clock::now();
    const double start_secs = std::chrono::duration<double>(start - core_->epoch).count();
    // The stream's first frame on the epoch's scale; output frames written to tapes and input
    // frames read from them both count from it. Example: started 2.5 s after the epoch at 48 kHz,
    // first_frame_ is 120000.
    first_frame_ = static_cast<std::int64_t>(std::llround(start_secs * rate_));
    const std::size_t block_samples = static_cast<std::size_t>(block_frames_) * channels_;
    // Both buffers hold one block and are sized once per run: the byte buffer by the format's
    // stride, the float buffer at one float per sample.
    bytes_.assign(block_samples * sample_format_stride(config_.format), std::byte{0});
    floats_.assign(block_samples, 0.0f);

    bool reported = false;
    std::uint64_t block = 0;
    for (;;) {
      // Inputs deliver a block once it has been heard; outputs ask for one as it starts.
      const std::uint64_t due_blocks = direction_ == SimDirection::Input ? block + 1 : block;
      const Clock::time_point due = start + frames_to_duration(due_blocks * block_frames_);
      {
        std::unique_lock lock(lock_);
        // wait_until returns true only when stopping; a timeout leaves the predicate false and the
        // block goes ahead.
        if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
      }
      const Clock::time_point now = Clock::now();
      if (now - due > std::chrono::seconds(1)) {
        // block becomes the number of blocks elapsed since start (5 s in at 48 kHz gives 500), and
        // the blocks skipped over are never exchanged.
        block = static_cast<std::uint64_t>(std::chrono::duration<double>(now - start).count() * rate_ / block_frames_);
        continue;
      }
      // The error is reported once. After it the thread keeps its schedule but exchanges no more
      // blocks until the stream is destroyed.
      if (!reported && device_failed(now - start)) {
        reported = true;
        on_error_(failure_text());
      }
      if (!reported) exchange_block(block * block_frames_);
      ++block;
    }
  }

  Clock::duration frames_to_duration(std::uint64_t frames) const {
    // Example: 960 frames at 48 kHz is 20 ms.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(frames) / rate_));
  }

  // A device fails when it is unplugged, at any moment, or once the stream has run errorAfterSecs,
  // measured from the thread's start rather than from construction.
  bool device_failed(Clock::duration running) const {
    if (device_->unplugged.load(std::memory_order_acquire)) return true;
    return error_after_secs_ && std::chrono::duration<double>(running).count() >= *error_after_secs_;
  }

  // Unplugging takes precedence over the configured error text.
  std::string failure_text() const {
    return device_->unplugged.load(std::memory_order_acquire) ? device_->unplug_text : error_text_;
  }

  // Input: the floats are rendered, encoded into the stream's format and handed over. Output: the
  // buffer is first filled with the format's silence, so a callback that writes nothing plays
  // silence; what it wrote is then decoded back to floats and recorded on every linked tape.
  void exchange_block(std::uint64_t first) {
    if (direction_ == SimDirection::Input) {
      render_input(first);
      with_format(config_.format, [&]<SampleFormat F>() {
        auto out = OutputBlock{config_.format, bytes_.data(), floats_.size()}.as<F>();
        for (std::size_t i = 0; i < floats_.size(); ++i) out[i] = encode_sample<F>(floats_[i]);
      });
      on_input_(InputBlock{config_.format, bytes_.data(), floats_.size()});
    } else {
      const OutputBlock request{config_.format, bytes_.data(), floats_.size()};
      with_format(config_.format, [&]<SampleFormat F>() {
        auto samples = request.as<F>();
        std::fill(samples.begin(), samples.end(), silence_sample<F>());
      });
      on_output_(request);
      with_format(config_.format, [&]<SampleFormat F>() {
        auto samples = InputBlock{config_.format, bytes_.data(), floats_.size()}.as<F>();
        for (std::size_t i = 0; i < floats_.size(); ++i) floats_[i] = decode_sample<F>(samples[i]);
      });
      for (const auto& link : links_) {
        // Recorded at the block's absolute frame, so an input can find it by the time it was
        // played.
        link->tape.write(first_frame_ + static_cast<std::int64_t>(first), floats_);
      }
    }
  }

  // Each sample sums the DC offset, one sine, noise, the sample buffer and every loopback heard at
  // that moment; a set NaN frame then replaces the sum.
  void render_input(std::uint64_t first) {
    const double two_pi = 2.0 * std::numbers::pi;
    // Only whole frames of the buffer are counted; trailing samples that do not fill a frame are
    // never read.
    const std::size_t buffered_frames = signal_.samples.size() / channels_;
    for (std::uint32_t f = 0; f < block_frames_; ++f) {
      const std::uint64_t frame = first + f;
      // When this frame is heard, in seconds since the epoch; the tapes are looked up by this
      // time.
      const double heard_at = static_cast<double>(first_frame_ + static_cast<std::int64_t>(frame)) / rate_;
      for (std::uint16_t c = 0; c < channels_; ++c) {
        double v = signal_.dc_offset;
        if (!signal_.sines.empty()) {
          // Channel c uses sines[c], or the last sine when there are fewer sines than channels.
          const SimSine& sine = signal_.sines[std::min<std::size_t>(c, signal_.sines.size() - 1)];
          // The phase counts frames from the stream's start and is cut to a single cycle before
          // sin, so the argument stays small however long the stream runs. Example: 440 Hz at
          // frame 120 at 48 kHz is 1.1 cycles, leaving 0.1.
          const double cycles = std::fmod(static_cast<double>(sine.frequency_hz) * static_cast<double>(frame) / rate_, 1.0);
          v += sine.amplitude * std::sin(two_pi * cycles);
        }
        if (signal_.noise_amplitude != 0.0f) {
          // The top 53 bits make a uniform double in [0, 1), mapped to [-amplitude, amplitude).
          // One state serves every channel in turn, so no two channels get the same noise.
          const double u = static_cast<double>(splitmix64(noise_state_) >> 11) * 0x1p-53;
          v += signal_.noise_amplitude * (2.0 * u - 1.0);
        }
        // The buffer plays once from the stream's first frame, or repeats when looping. Example:
        // with 100 buffered frames and loop set, frame 250 reads buffer frame 50.
        if (buffered_frames > 0 && (signal_.loop_samples || frame < buffered_frames)) {
          v += signal_.samples[(frame % buffered_frames) * channels_ + c];
        }
        float sample = static_cast<float>(v);
        for (std::size_t l = 0; l < links_.size(); ++l) sample += looped_back(l, c, heard_at);
        // The NaN frame counts from the stream's start, not from the epoch, and replaces
        // everything summed for that sample.
        if (signal_.nan_at_frame && *signal_.nan_at_frame == frame && signal_.nan_channel == c) sample = NAN;
        floats_[static_cast<std::size_t>(f) * channels_ + c] = sample;
      }
    }
  }

  // Reads the tape delaySecs before this frame is heard and scales it by gain; a mono input reads
  // the mean of all the output's channels.
  float looped_back(std::size_t l, std::uint16_t channel, double heard_at) {
    const LoopLink& link = *links_[l];
    float x = link.tape.read(heard_at - link.setup.delay_secs, channel, channels_ == 1) * link.setup.gain;
    if (link.setup.low_pass_hz) {
      // One pole: y += a (x − y), with the cut-off at lowPassHz.
      const float a = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * *link.setup.low_pass_hz / rate_);
      // The state lasts across blocks and is touched only by this stream's thread.
      float& y = low_pass_state_[l * channels_ + channel];
      y += a * (x - y);
      x = y;
    }
    return x;
  }

  std::shared_ptr<Core> core_;
  std::shared_ptr<DeviceState> device_;
  StreamConfig config_;
  SimSignal signal_;
  std::vector<std::shared_ptr<LoopLink>> links_;
  InputCallback on_input_;
  OutputCallback on_output_;
  StreamErrorCallback on_error_;
  SimDirection direction_;
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::uint32_t block_frames_;
  std::optional<double> error_after_secs_;
  std::string error_text_;
  std::optional<std::string> fail_start_;
  std::chrono::duration<double> start_delay_;

  // The stream thread's own.
  std::int64_t first_frame_ = 0;
  // Declared after signal_, so it starts from the moved-in signal's seed; two streams of the same
  // device therefore produce the same noise.
  std::uint64_t noise_state_ = signal_.noise_seed;
  std::vector<std::byte> bytes_;
  std::vector<float> floats_;
  std::vector<float> low_pass_state_;

  // The lock and condition variable guard only stopping_ and running_; the buffers above belong to
  // the stream thread alone.
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;
};

// A handle on one device state. It keeps working after the device is unplugged, so a handle
// obtained earlier still answers, and building a stream from it fails with the unplug text.
class SimAudioDevice final : public AudioDevice {
 public:
  SimAudioDevice(std::shared_ptr<Core> core, std::shared_ptr<DeviceState> device)
      : core_(std::move(core)), device_(std::move(device)) {}

  std::expected<std::string, std::string> id() const override {
    std::scoped_lock lock(core_->lock);
    // Simulates a device whose id cannot be read; every other query still works.
    if (device_->setup.id_unreadable) return std::unexpected("Element not found. (0x80070490)");
    return device_->setup.id;
  }

  std::optional<std::string> description() const override {
    std::scoped_lock lock(core_->lock);
    return device_->setup.name;
  }

  std::expected<StreamConfig, std::string> default_input_config() const override {
    return default_config(SimDirection::Input);
  }
  std::expected<StreamConfig, std::string> default_output_config() const override {
    return default_config(SimDirection::Output);
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_input_stream(const StreamConfig& config,
                                                                               InputCallback on_data,
                                                                               StreamErrorCallback on_error) override {
    return build(SimDirection::Input, config, std::move(on_data), nullptr, std::move(on_error));
  }

  std::expected<std::unique_ptr<AudioStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                OutputCallback on_data,
                                                                                StreamErrorCallback on_error) override {
    return build(SimDirection::Output, config, nullptr, std::move(on_data), std::move(on_error));
  }

 private:
  std::expected<StreamConfig, std::string> default_config(SimDirection wanted) const {
    std::scoped_lock lock(core_->lock);
    const SimDeviceSetup& setup = device_->setup;
    // A direction mismatch is reported before any configured failure.
    if (setup.direction != wanted) return std::unexpected(direction_error(wanted));
    if (setup.fail_default_config) return std::unexpected(*setup.fail_default_config);
    return setup.config;
  }

  static std::string direction_error(SimDirection wanted) {
    return wanted == SimDirection::Input ? "The device does not capture audio." : "The device does not play audio.";
  }

  // Unplugging is checked first, then the direction, then the configured build failure. The signal
  // and the link list are copied under the lock, so a later set_signal or an added loopback never
  // reaches a stream that was already built.
  std::expected<std::unique_ptr<AudioStream>, std::string> build(SimDirection wanted, const StreamConfig& config,
                                                                 InputCallback on_input, OutputCallback on_output,
                                                                 StreamErrorCallback on_error) {
    SimSignal signal;
    std::vector<std::shared_ptr<LoopLink>> links;
    {
      std::scoped_lock lock(core_->lock);
      const SimDeviceSetup& setup = device_->setup;
      if (device_->unplugged.load()) return std::unexpected(device_->unplug_text);
      if (setup.direction != wanted) return std::unexpected(direction_error(wanted));
      if (setup.fail_build) return std::unexpected(*setup.fail_build);
      signal = setup.signal;
      links = core_->links_with(setup.id, wanted);
    }
    return std::make_unique<SimStream>(core_, device_, config, std::move(signal), std::move(links),
                                       std::move(on_input), std::move(on_output), std::move(on_error));
  }

  std::shared_ptr<Core> core_;
  std::shared_ptr<DeviceState> device_;
};

// --- the profile section -------------------------------------------------------------

template <class T>
using Field = json::FieldSpec<T>;
using json::Missing;

json::ReadResult<SampleFormat> read_sample_format(const json::Value& v) {
  auto name = json::read_string(v);
  if (!name) return std::unexpected(name.error());
  auto format = sample_format_from_name(*name);
  // Any string that is not a known format name is refused with the list of accepted names.
  if (!format) return std::unexpected(json::invalid_value(v, "a sample format (i8, i16, i24, ... f64)"));
  return *format;
}

json::ReadResult<std::uint64_t> read_frame_index(const json::Value& v) {
  // Read as 32 bits, so a frame index in the profile cannot go past that range.
  auto n = json::read_u32(v);
  if (!n) return std::unexpected(n.error());
  return std::uint64_t{*n};
}

// frequencyHz is required; amplitude keeps the SimSine default when it is absent.
json::ReadResult<SimSine> read_sine(const json::Value& v) {
  static const std::array<Field<SimSine>, 2> fields = {{
      {"frequencyHz", Missing::Required, &json::assign_field<SimSine, &SimSine::frequency_hz, json::read_f32>},
      {"amplitude", Missing::Default, &json::assign_field<SimSine, &SimSine::amplitude, json::read_f32>},
  }};
  return json::read_record(v, "SimSine", fields, SimSine{}, json::RecordForms::ObjectOnly);
}

struct Noise {
  float amplitude = 0.0f;
  // A profile noise without a seed starts from 1.
  std::uint32_t seed = 1;
};

json::ReadResult<Noise> read_noise(const json::Value& v) {
  static const std::array<Field<Noise>, 2> fields = {{
      {"amplitude", Missing::Required, &json::assign_field<Noise, &Noise::amplitude, json::read_f32>},
      {"seed", Missing::Default, &json::assign_field<Noise, &Noise::seed, json::read_u32>},
  }};
  return json::read_record(v, "Noise", fields, Noise{}, json::RecordForms::ObjectOnly);
}

// One "noise" object sets two fields of the signal: the amplitude and the seed.
json::ReadStatus assign_noise(const json::Value& v, SimSignal& out) {
  auto noise = read_noise(v);
  if (!noise) return std::unexpected(noise.error());
  out.noise_amplitude = noise->amplitude;
  out.noise_seed = noise->seed;
  return {};
}

// Every key is optional and keeps the SimSignal default; nanAtFrame may be null for none.
json::ReadResult<SimSignal> read_signal(const json::Value& v) {
  static const std::array<Field<SimSignal>, 7> fields = {{
      {"sines", Missing::Default, &json::assign_field<SimSignal, &SimSignal::sines, json::read_list<read_sine>>},
      {"noise", Missing::Default, &assign_noise},
      {"dcOffset", Missing::Default, &json::assign_field<SimSignal, &SimSignal::dc_offset, json::read_f32>},
      {"samples", Missing::Default,
       &json::assign_field<SimSignal, &SimSignal::samples, json::read_list<json::read_f32>>},
      {"loop", Missing::Default, &json::assign_field<SimSignal, &SimSignal::loop_samples, json::read_bool>},
      {"nanAtFrame", Missing::Default,
       &json::assign_field<SimSignal, &SimSignal::nan_at_frame, json::read_nullable<read_frame_index>>},
      {"nanChannel", Missing::Default, &json::assign_field<SimSignal, &SimSignal::nan_channel, json::read_u16>},
  }};
  return json::read_record(v, "SimSignal", fields, SimSignal{}, json::RecordForms::ObjectOnly);
}

// is_default belongs to the profile entry, not to the device setup; loading turns it into a
// default device.
struct ProfileDevice {
  SimDeviceSetup setup;
  bool is_default = false;
};

// Writes a field of the entry's setup through a member pointer, so one template serves every setup
// key.
template <auto Member, auto Reader>
json::ReadStatus assign_setup(const json::Value& v, ProfileDevice& out) {
  auto r = Reader(v);
  if (!r) return std::unexpected(r.error());
  out.setup.*Member = std::move(*r);
  return {};
}

// The same for a field of the setup's stream config.
template <auto Member, auto Reader>
json::ReadStatus assign_config(const json::Value& v, ProfileDevice& out) {
  auto r = Reader(v);
  if (!r) return std::unexpected(r.error());
  out.setup.config.*Member = std::move(*r);
  return {};
}

json::ReadStatus assign_default(const json::Value& v, ProfileDevice& out) {
  auto r = json::read_bool(v);
  if (!r) return std::unexpected(r.error());
  out.is_default = *r;
  return {};
}

constexpr auto read_optional_text = json::read_nullable<json::read_string>;

// The direction comes from the list the device sits in, not from the JSON; only id is required.
json::ReadResult<ProfileDevice> read_device(const json::Value& v, SimDirection direction) {
  static const std::array<Field<ProfileDevice>, 14> fields = {{
      {"id", Missing::Required, &assign_setup<&SimDeviceSetup::id, json::read_string>},
      {"name", Missing::Default, &assign_setup<&SimDeviceSetup::name, read_optional_text>},
      {"sampleRate", Missing::Default, &assign_config<&StreamConfig::sample_rate, json::read_u32>},
      {"channels", Missing::Default, &assign_config<&StreamConfig::channels, json::read_u16>},
      {"format", Missing::Default, &assign_config<&StreamConfig::format, read_sample_format>},
      {"default", Missing::Default, &assign_default},
      {"idUnreadable", Missing::Default, &assign_setup<&SimDeviceSetup::id_unreadable, json::read_bool>},
      {"failDefaultConfig", Missing::Default, &assign_setup<&SimDeviceSetup::fail_default_config, read_optional_text>},
      {"failBuild", Missing::Default, &assign_setup<&SimDeviceSetup::fail_build, read_optional_text>},
      {"failStart", Missing::Default, &assign_setup<&SimDeviceSetup::fail_start, read_optional_text>},
      {"startDelaySecs", Missing::Default, &assign_setup<&SimDeviceSetup::start_delay_secs, json::read_f64>},
      {"errorAfterSecs", Missing::Default,
       &assign_setup<&SimDeviceSetup::error_after_secs, json::read_nullable<json::read_f64>>},
      {"errorText", Missing::Default, &assign_setup<&SimDeviceSetup::error_text, json::read_string>},
      {"signal", Missing::Default, &assign_setup<&SimDeviceSetup::signal, read_signal>},
  }};
  ProfileDevice initial;
  initial.setup.direction = direction;
  return json::read_record(v, "SimDevice", fields, std::move(initial), json::RecordForms::ObjectOnly);
}

json::ReadStatus assign_delay_ms(const json::Value& v, SimLoopbackSetup& out) {
  auto ms = json::read_f64(v);
  if (!ms) return std::unexpected(ms.error());
  // The negated comparison also refuses NaN. Example: 4 ms becomes 0.004 s.
  if (!(*ms >= 0.0 && *ms <= 2000.0)) return std::unexpected(json::invalid_value(v, "a delay of 0 to 2000 ms"));
  out.delay_secs = *ms / 1000.0;
  return {};
}

// output and input are required; gain and lowPassHz keep their defaults, and a null lowPassHz
// means no filter.
json::ReadResult<SimLoopbackSetup> read_loopback(const json::Value& v) {
  static const std::array<Field<SimLoopbackSetup>, 5> fields = {{
      {"output", Missing::Required, &json::assign_field<SimLoopbackSetup, &SimLoopbackSetup::output_id, json::read_string>},
      {"input", Missing::Required, &json::assign_field<SimLoopbackSetup, &SimLoopbackSetup::input_id, json::read_string>},
      {"delayMs", Missing::Default, &assign_delay_ms},
      {"gain", Missing::Default, &json::assign_field<SimLoopbackSetup, &SimLoopbackSetup::gain, json::read_f32>},
      {"lowPassHz", Missing::Default,
       &json::assign_field<SimLoopbackSetup, &SimLoopbackSetup::low_pass_hz, json::read_nullable<json::read_f32>>},
  }};
  return json::read_record(v, "SimLoopback", fields, SimLoopbackSetup{}, json::RecordForms::ObjectOnly);
}

}  // namespace

SimAudio::SimAudio() : core_(std::make_shared<Core>()) {}
SimAudio::~SimAudio() = default;

// Leaves the counters, the epoch and open streams alone; streams keep the device states and links
// they already hold.
void SimAudio::clear() {
  std::scoped_lock lock(core_->lock);
  core_->devices.clear();
  core_->links.clear();
  core_->default_input.reset();
  core_->default_output.reset();
  core_->listing_failure.reset();
}

void SimAudio::add_device(SimDeviceSetup setup) {
  std::scoped_lock lock(core_->lock);
  // A device with the same id is replaced, and its old state is not marked unplugged, so streams
  // already built on it carry on.
  std::erase_if(core_->devices, [&](const auto& d) { return d->setup.id == setup.id; });
  core_->devices.push_back(std::make_shared<DeviceState>(std::move(setup)));
}

void SimAudio::set_signal(std::string_view id, SimSignal signal) {
  std::scoped_lock lock(core_->lock);
  // Unknown ids are ignored; streams already open keep the signal they copied.
  if (auto device = core_->find(id)) device->setup.signal = std::move(signal);
}

// The id is not checked here; default_device resolves it on each call.
void SimAudio::set_default_input(std::optional<std::string> id) {
  std::scoped_lock lock(core_->lock);
  core_->default_input = std::move(id);
}

void SimAudio::set_default_output(std::optional<std::string> id) {
  std::scoped_lock lock(core_->lock);
  core_->default_output = std::move(id);
}

// Links are not checked against device ids; a link is used only by streams built on devices whose
// ids match it.
void SimAudio::add_loopback(SimLoopbackSetup link) {
  std::scoped_lock lock(core_->lock);
  auto added = std::make_shared<LoopLink>();
  added->setup = std::move(link);
  core_->links.push_back(std::move(added));
}

// While set, both listings fail with this text; the default devices still resolve.
void SimAudio::fail_listing(std::optional<std::string> text) {
  std::scoped_lock lock(core_->lock);
  core_->listing_failure = std::move(text);
}

// The text is stored before the flag is released, so a stream that sees the flag reads the whole
// text. The device leaves the list and the defaults, but its links remain.
void SimAudio::unplug(std::string_view id, std::string text) {
  std::scoped_lock lock(core_->lock);
  auto device = core_->find(id);
  if (!device) return;
  device->unplug_text = std::move(text);
  device->unplugged.store(true, std::memory_order_release);
  std::erase(core_->devices, device);
  if (core_->default_input == id) core_->default_input.reset();
  if (core_->default_output == id) core_->default_output.reset();
}

// Each counter is loaded separately, so the five values need not all come from one instant.
SimStreamCounts SimAudio::stream_counts() const {
  return SimStreamCounts{core_->open_inputs.load(), core_->open_outputs.load(), core_->most_open_inputs.load(),
                         core_->inputs_built.load(), core_->outputs_built.load()};
}

std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> SimAudio::list(SimDirection direction) {
  std::scoped_lock lock(core_->lock);
  if (core_->listing_failure) return std::unexpected(*core_->listing_failure);
  std::vector<std::unique_ptr<AudioDevice>> out;
  // Devices come out in the order they were added; a replaced device moves to the end.
  for (const auto& device : core_->devices) {
    if (device->setup.direction == direction) out.push_back(std::make_unique<SimAudioDevice>(core_, device));
  }
  return out;
}

std::unique_ptr<AudioDevice> SimAudio::default_device(SimDirection direction) {
  std::scoped_lock lock(core_->lock);
  const std::optional<std::string>& id =
      direction == SimDirection::Input ? core_->default_input : core_->default_output;
  if (!id) return nullptr;
  auto device = core_->find(*id);
  // An id that names no device, or a device of the other direction, gives null.
  if (!device || device->setup.direction != direction) return nullptr;
  return std::make_unique<SimAudioDevice>(core_, device);
}

std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> SimAudio::input_devices() {
  return list(SimDirection::Input);
}
std::expected<std::vector<std::unique_ptr<AudioDevice>>, std::string> SimAudio::output_devices() {
  return list(SimDirection::Output);
}
std::unique_ptr<AudioDevice> SimAudio::default_input_device() { return default_device(SimDirection::Input); }
std::unique_ptr<AudioDevice> SimAudio::default_output_device() { return default_device(SimDirection::Output); }

// The machine is cleared before anything is read, so a bad entry leaves the devices read before it
// loaded and everything after it missing. When several devices in a list are marked default, the
// last one wins.
json::ReadStatus SimAudio::load_profile_section(const json::Value& section) {
  if (!section.is_object()) return std::unexpected(json::invalid_type(section, "struct SimAudio"));
  clear();
  auto load_devices = [&](std::string_view key, SimDirection direction) -> json::ReadStatus {
    const json::Value* list = section.find(key);
    // A missing list leaves that direction without devices.
    if (list == nullptr) return {};
    if (!list->is_array()) return std::unexpected(json::invalid_type(*list, "a sequence of devices"));
    for (const json::Value& item : list->items()) {
      auto device = read_device(item, direction);
      if (!device) return std::unexpected(device.error());
      if (device->is_default) {
        if (direction == SimDirection::Input) {
          set_default_input(device->setup.id);
        } else {
          set_default_output(device->setup.id);
        }
      }
      add_device(std::move(device->setup));
    }
    return {};
  };
  if (auto r = load_devices("inputs", SimDirection::Input); !r) return r;
  if (auto r = load_devices("outputs", SimDirection::Output); !r) return r;
  if (const json::Value* links = section.find("loopbacks")) {
    // loopbacks, when present, must be a list of loopback records.
    auto read = json::read_list<read_loopback>(*links);
    if (!read) return std::unexpected(read.error());
    for (auto& link : *read) add_loopback(std::move(link));
  }
  if (const json::Value* failure = section.find("failListing")) {
    // failListing may be null, which leaves listing working.
    auto text = read_optional_text(*failure);
    if (!text) return std::unexpected(text.error());
    fail_listing(*text);
  }
  return {};
}

// Replaces the audio with the default machine: one microphone and two outputs, all 48 kHz stereo
// float.
void load_default_audio(SimAudio& audio) {
  audio.clear();
  // The active endpoints of the default machine's endpoint listing, with its ids, names
  // and mix formats (the line input and the headsets there are disabled or unplugged).
  SimDeviceSetup microphone;
  microphone.id = sim_microphone_id;
  microphone.name = "Microphone (Morlinex USB Audio)";
  microphone.direction = SimDirection::Input;
  microphone.config = {48000, 2, SampleFormat::F32};
  // The microphone hears a quiet 440 Hz tone with faint noise, plus whatever the speakers play
  // through the loopback below.
  microphone.signal.sines = {{440.0f, 0.1f}};
  microphone.signal.noise_amplitude = 0.0005f;
  audio.add_device(std::move(microphone));

  SimDeviceSetup speakers;
  speakers.id = sim_speakers_id;
  speakers.name = "Speakers (Realtek(R) Audio)";
  speakers.direction = SimDirection::Output;
  speakers.config = {48000, 2, SampleFormat::F32};
  audio.add_device(std::move(speakers));

  SimDeviceSetup display;
  display.id = sim_display_audio_id;
  display.name = "DELL U2720Q (NVIDIA High Definition Audio)";
  display.direction = SimDirection::Output;
  display.config = {48000, 2, SampleFormat::F32};
  audio.add_device(std::move(display));

  audio.set_default_input(sim_microphone_id);
  audio.set_default_output(sim_speakers_id);
  // The room between the speakers and the microphone: later, quieter and duller.
  audio.add_loopback({sim_speakers_id, sim_microphone_id, 0.004, 0.3f, 8000.0f});
}

}  // namespace morlinex::platform::sim
