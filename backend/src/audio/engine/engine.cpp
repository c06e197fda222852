/*
 * Runs one capture at a time on its own engine thread and manages that thread from commands.
 * spawn_capture_engine validates the FFT size, tears down any running capture, and starts
 * run_audio_engine. It then waits up to engine_start_timeout for the thread's one-shot startup
 * report and installs a CaptureHandle under AudioEngine::lock. The thread opens the source,
 * publishes rate and channels to SharedEngineState and reports. On each tick it then sleeps, reads
 * the frames due, analyses them, updates clip counters, recording and test request under the state
 * lock, and sends an AudioFrame. It ends on the stop flag, a closed frame channel or a stream
 * error, which it leaves in LastErrorSlot.
 */
#include "audio/engine/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

#include "audio/engine/capture_source.h"
#include "audio/engine/frame_analysis.h"
#include "platform/threads.h"
#include "settings/settings.h"

namespace morlinex::audio {

namespace {

using Clock = std::chrono::steady_clock;
using StartupReport = AppResult<model::CaptureStatus>;

/// What the engine thread owns for the whole capture.
struct EngineThreadInputs {
  // Dereferenced only to open the source at the thread's start, while spawn_capture_engine is
  // still waiting on the report or joining.
  platform::AudioDevices* devices;
  OneShotSender<StartupReport> startup;
  std::string device_id;
  model::CaptureMode mode;
  shell::Channel<model::AudioFrame> channel;
  // Set by the handle or by a timed-out start; the thread checks it before the first tick and at
  // the end of each tick.
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<SharedEngineState> state;
  std::shared_ptr<LastErrorSlot> last_error;
  // Already checked against allowed_fft_sizes by spawn_capture_engine.
  std::size_t fft_size;
};

std::string fft_size_message() {
  return "fftSize must be one of " + format_allowed_list(allowed_fft_sizes);
}

bool is_allowed_fft_size(std::uint32_t size) {
  return std::find(allowed_fft_sizes.begin(), allowed_fft_sizes.end(), size) != allowed_fft_sizes.end();
}

// Returns 0 when the clock has not moved forward, so frames_due never sees a negative span.
double seconds_between(Clock::time_point earlier, Clock::time_point later) {
  if (later <= earlier) return 0.0;
  return std::chrono::duration<double>(later - earlier).count();
}

/// Keeps the error text for take_capture_error (an older one is dropped).
void publish_stream_error(LastErrorSlot& slot, std::string text) {
  std::scoped_lock lock(slot.lock);
  slot.text = std::move(text);
}

// The clip counts passed here are the running per-channel totals after this tick, not the tick's
// own clips.
model::AudioFrame make_frame(std::uint32_t seq, std::uint32_t rate, std::uint16_t channels, BlockAnalysis&& analysis,
                             std::vector<std::uint32_t>&& clip_counts) {
  model::AudioFrame frame;
  frame.seq = seq;
  frame.sample_rate = rate;
  frame.channels = channels;
  frame.peak_db = std::move(analysis.peak_db);
  frame.rms_db = std::move(analysis.rms_db);
  frame.clipped = std::move(clip_counts);
  frame.dc_offset = std::move(analysis.dc_offset);
  frame.dominant_hz = analysis.dominant_hz;
  frame.waveform = std::move(analysis.waveform);
  frame.spectrum = std::move(analysis.spectrum);
  return frame;
}

/// The "morlinex-audio" thread. Everything it was given is released when it returns,
/// the capture source (and with it the device stream) first.
void run_audio_engine(EngineThreadInputs in) {
  // Linux keeps 15 bytes of a thread name; this one fits, longer names would be cut there.
  platform::set_current_thread_name("morlinex-audio");

  // An open failure becomes the startup report, and nothing has yet been written to the shared
  // state.
  auto opened = open_capture_source(*in.devices, in.device_id, in.mode);
  if (!opened) {
    in.startup.send(std::unexpected(std::move(opened).error()));
    return;
  }
  std::unique_ptr<CaptureSource> source = std::move(*opened);

  const std::uint16_t raw_channels = source->channels();
  // The frame and state use at least one channel, while analyse_block still gets raw_channels; the
  // rate is clamped so later tick arithmetic never works with zero.
  const std::uint16_t channels = std::max<std::uint16_t>(raw_channels, 1);
  const std::uint32_t rate = std::max<std::uint32_t>(source->sample_rate(), 1);
  const model::CaptureStatus status{in.device_id, std::string(source->device_name()), rate, channels,
                                    source->bit_depth(), in.mode};
  {
    // Published before the report, so commands issued after start already see the rate, the
    // channels and one zeroed counter per channel.
    std::scoped_lock lock(in.state->lock);
    in.state->state.sample_rate = rate;
    in.state->state.channels = channels;
    in.state->state.clip_counts.assign(channels, 0);
  }
  // When the send fails, returning releases the source and with it the device stream.
  if (!in.startup.send(status)) return;  // the starter stopped waiting

  AnalysisState analysis(in.fft_size, rate);
  std::uint32_t seq = 0;
  // At 48000 Hz this is 8 × 800 = 6400 frames, and stereo reserves 12800 floats, so ordinary ticks
  // do not reallocate.
  const std::size_t cap = read_cap_frames(rate);
  std::vector<float> block;
  block.reserve(cap * channels);
  Clock::time_point previous = Clock::now();
  // This check is how a thread whose report missed the deadline ends before doing any ticks.
  if (in.stop->load()) return;

  for (;;) {
    // The cadence is this sleep, not the device's rhythm; how much is read follows the
    // time that really passed.
    platform::sleep_precisely(engine_tick);
    const Clock::time_point now = Clock::now();
    // For example, 16.9 ms at 48000 Hz gives ⌊811.2⌋ = 811 frames.
    const std::size_t wanted = frames_due(seconds_between(previous, now), rate, cap);

    block.clear();
    source->read_frames(block, wanted);
    // An error ends the thread after this read: the tick's samples are neither analysed nor sent.
    if (auto error = source->take_error()) {
      publish_stream_error(*in.last_error, std::move(*error));
      return;
    }

    BlockAnalysis result = analyse_block(analysis, block, raw_channels);
    TickUpdate update;
    {
      std::scoped_lock lock(in.state->lock);
      // Only the state update happens under the lock; the reply and the frame are sent after it is
      // released.
      update = update_engine_state(in.state->state, block, result.clip_counts, channels);
    }
    if (update.filled) {
      // A requester that gave up is no error: the samples are dropped.
      update.filled->reply.send(TestCapture{std::move(update.filled->samples), rate, channels});
    }
    // A closed frame channel ends the thread.
    if (!in.channel.send(make_frame(seq, rate, channels, std::move(result), std::move(update.clip_counts)))) return;

    ++seq;  // wraps at 2^32
    // Moving `previous` forward only after a full tick means the next read covers exactly the time
    // since this one.
    previous = now;
    if (in.stop->load()) return;
  }
}

}  // namespace

// At 44100 Hz: 44100 / 60 = 735, giving 5880 frames. Rates below 60 give 8 frames.
std::size_t read_cap_frames(std::uint32_t sample_rate) {
  return 8 * std::max<std::size_t>(sample_rate / 60, 1);
}

std::size_t frames_due(double elapsed_secs, std::uint32_t sample_rate, std::size_t cap) {
  const double due = std::floor(elapsed_secs * static_cast<double>(sample_rate));
  std::size_t frames = 0;
  // Converting a double at or above 2^64 to size_t is undefined, so such values saturate instead.
  if (due >= 18446744073709551616.0) {
    frames = std::numeric_limits<std::size_t>::max();
  } else if (due > 0.0) {
    frames = static_cast<std::size_t>(due);
  }
  // A zero, negative or NaN span still asks for one frame.
  if (frames == 0) return 1;
  return std::min(frames, cap);
}

void add_clip_counts(std::vector<std::uint32_t>& counters, std::span<const std::uint32_t> tick, std::size_t channels) {
  // Using the shortest of the three lengths keeps mismatched inputs from being indexed past their
  // end.
  const std::size_t n = std::min({counters.size(), channels, tick.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // Saturates instead of wrapping. For example, a counter at 4294967290 plus 10 clips has room 5
    // and stops at the maximum.
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - counters[i];
    counters[i] += std::min(room, tick[i]);
  }
}

TickUpdate update_engine_state(EngineState& state, std::span<const float> block,
                               std::span<const std::uint32_t> tick_clips, std::size_t channels) {
  // A requested reset is applied before this tick's clips are added, so those clips count in the
  // new totals.
  if (state.reset_clips) {
    std::fill(state.clip_counts.begin(), state.clip_counts.end(), 0);
    state.reset_clips = false;
  }
  // If the channel count differs from the counters, they restart from zero at the new width.
  if (state.clip_counts.size() != channels) state.clip_counts.assign(channels, 0);
  add_clip_counts(state.clip_counts, tick_clips, channels);

  if (state.recording) {
    const std::size_t held = state.recording->size();
    // Samples beyond recording_limit are dropped. For example, limit 1000, 990 held and a
    // 32-sample block take 10.
    const std::size_t room = held >= state.recording_limit ? 0 : state.recording_limit - held;
    const std::size_t take = std::min(room, block.size());
    state.recording->insert(state.recording->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
  }

  TickUpdate update;
  if (state.pending) {
    TestCaptureRequest& request = *state.pending;
    const std::size_t held = request.samples.size();
    const std::size_t room = held >= request.target ? 0 : request.target - held;
    const std::size_t take = std::min(room, block.size());
    request.samples.insert(request.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    if (request.samples.size() >= request.target) {
      // Resetting after the move matters because a moved-from optional is still engaged. Without
      // it the request would stay pending and fill again.
      update.filled = std::move(state.pending);
      state.pending.reset();
    }
  }
  // The frame gets a copy, so the state keeps its own counters.
  update.clip_counts = state.clip_counts;
  return update;
}

CaptureHandle::CaptureHandle(model::CaptureStatus status, std::shared_ptr<std::atomic<bool>> stop,
                             std::shared_ptr<SharedEngineState> state, std::shared_ptr<LastErrorSlot> last_error,
                             std::thread thread)
    : status_(std::move(status)),
      stop_(std::move(stop)),
      state_(std::move(state)),
      last_error_(std::move(last_error)),
      thread_(std::move(thread)) {}

// The moved-from handle is left with a null stop flag and an unjoinable thread, so its destructor
// does nothing.
CaptureHandle::CaptureHandle(CaptureHandle&& other) noexcept
    : status_(std::move(other.status_)),
      stop_(std::move(other.stop_)),
      state_(std::move(other.state_)),
      last_error_(std::move(other.last_error_)),
      thread_(std::move(other.thread_)) {}

// Runs whenever the engine slot is reset, so clearing `capture` both stops and joins the thread.
CaptureHandle::~CaptureHandle() { stop_capture_thread(); }

void CaptureHandle::stop_capture_thread() {
  if (stop_) stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

AppResult<model::CaptureStatus> spawn_capture_engine(AudioEngine& engine, platform::AudioDevices& devices,
                                                     std::string device_id, model::CaptureMode mode,
                                                     std::uint32_t fft_size,
                                                     shell::Channel<model::AudioFrame> channel) {
  // An invalid size returns before the running capture is touched, so that capture keeps running.
  if (!is_allowed_fft_size(fft_size)) return std::unexpected(AppError{ErrorCode::InvalidInput, fft_size_message()});
  {
    // Joined while the lock is held, so only one engine thread ever runs.
    std::scoped_lock lock(engine.lock);
    engine.capture.reset();
  }
  // This check comes after the running capture has already been stopped.
  if (device_id.size() > max_device_id_bytes) {
    return std::unexpected(make_app_error(ErrorCode::InvalidInput, "device id is implausibly long"));
  }

  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto state = std::make_shared<SharedEngineState>();
  auto last_error = std::make_shared<LastErrorSlot>();
  auto [startup_sender, startup] = make_one_shot<StartupReport>();

  std::thread thread;
  // Thread creation can throw std::system_error, which is reported as an Internal error.
  try {
    thread = std::thread(run_audio_engine, EngineThreadInputs{&devices, std::move(startup_sender), device_id, mode,
                                                              std::move(channel), stop, state, last_error, fft_size});
  } catch (const std::system_error& e) {
    return std::unexpected(AppError{ErrorCode::Internal, std::string("failed to spawn audio thread: ") + e.what()});
  }

  // The wait is bounded so a device that hangs while opening cannot block the command
  // indefinitely.
  auto report = startup.receive_until(Clock::now() + engine_start_timeout);
  if (!report) {
    // A report sent after the deadline is discarded with the channel; a thread that did
    // open the device finds the stop flag before its first tick.
    stop->store(true);
    thread.join();
    return std::unexpected(make_app_error(ErrorCode::Device, "capture failed to start in time"));
  }
  // The thread returns right after sending a failure, so this join does not wait on any ticks.
  if (!*report) {
    thread.join();
    return std::unexpected(std::move(*report).error());
  }

  CaptureHandle handle(std::move(**report), std::move(stop), std::move(state), std::move(last_error),
                       std::move(thread));
  // Copied before the handle is moved into the slot, to return to the caller.
  model::CaptureStatus status = handle.status();
  std::scoped_lock lock(engine.lock);
  engine.capture.reset();  // another start_capture may have installed one meanwhile
  engine.capture.emplace(std::move(handle));
  return status;
}

void stop_capture(AudioEngine& engine) {
  // The thread is joined while this lock is held, which is allowed because the engine thread never
  // takes it.
  std::scoped_lock lock(engine.lock);
  engine.capture.reset();
}

std::optional<model::CaptureStatus> capture_status(AudioEngine& engine) {
  std::scoped_lock lock(engine.lock);
  if (!engine.capture) return std::nullopt;
  return engine.capture->status();
}

void reset_clip_counter(AudioEngine& engine) {
  std::scoped_lock lock(engine.lock);
  if (!engine.capture) return;
  // Follows the documented lock order: engine lock first, then the state lock.
  std::scoped_lock state_lock(engine.capture->state().lock);
  engine.capture->state().state.reset_clips = true;
}

std::optional<std::string> take_capture_error(AudioEngine& engine) {
  std::scoped_lock lock(engine.lock);
  if (!engine.capture) return std::nullopt;
  std::scoped_lock error_lock(engine.capture->last_error().lock);
  // Taking leaves the slot empty, so each fatal error is reported once.
  return std::exchange(engine.capture->last_error().text, std::nullopt);
}

}  // namespace morlinex::audio
