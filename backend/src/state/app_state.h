#pragma once
// The state that commands share, created once at start-up and kept by the shell.
//
// Lock order, complete: DataFolderLocks::history, then settings_writer, then the
// settings lock; engine.lock, then the running capture's engine-state lock or its
// last-error lock (never both). No command holds two of AppState's slot locks at once:
// the recording, player and monitor locks are each taken alone, after the engine lock
// (if it was needed) has been released. A player or monitor worker is stopped and
// joined under its own slot's lock; its threads take no lock of AppState.
// The gamepad sender needs no lock, and the lock inside GamepadShared is never held with
// another. The telemetry lock is never held with any other lock, nor while a sampler is
// stopped or joined.
//
// A thread that fails while holding a lock ends the whole process (nothing is thrown
// across these locks), so no command ever meets a lock left half-way.

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "audio/engine/engine.h"
#include "audio/recorder/recording.h"
#include "audio/recorder/stream_worker.h"
#include "gamepad/service.h"
#include "gpu/telemetry/sampler.h"
#include "settings/settings.h"

namespace morlinex {

struct AppState {
  explicit AppState(Settings initial) : settings_(initial) {}

  /// A copy of the settings under the read lock.
  Settings settings_copy() const {
    std::shared_lock lock(settings_lock_);
    return settings_;
  }

  /// Replaces the settings under the write lock.
  void store_settings(Settings settings) {
    std::unique_lock lock(settings_lock_);
    settings_ = settings;
  }

  /// Held by each writer of settings.json across the file write, store_settings and the
  /// start-with-Windows reconciliation, so two writers never share settings.tmp and the
  /// file, memory and the entry never follow different records.
  std::mutex settings_writer;

  // --- audio tester ---------------------------------------------------------------
  /// The running capture, behind its own lock (the engine thread never takes it).
  audio::AudioEngine engine;
  /// The last stopped recording, read by the exports and by play_recording.
  audio::recorder::RecordingSlot recording;
  /// The clip playback of play_recording (the sweep and latency tests keep their own).
  audio::recorder::WorkerSlot player;
  /// The running input monitor.
  audio::recorder::WorkerSlot monitor;
  // --- gamepad: both are connected to the gamepad service by the start-up before the
  // state is registered. Until then requests fail with "gamepad service is not running"
  // and the snapshot is empty.
  /// Sending end of the request channel to the gamepad service; usable from any thread.
  gamepad::GamepadSender gamepad_tx;
  /// The controller list and polling statistics the service keeps.
  std::shared_ptr<gamepad::GamepadShared> gamepad = std::make_shared<gamepad::GamepadShared>();

  // --- GPU telemetry sampler ---
  /// Takes the running sampler out, leaving the slot empty; the caller drops it (which
  /// stops and joins it) after the lock is released.
  std::optional<gpu::TelemetrySampler> take_telemetry() {
    std::scoped_lock lock(telemetry_lock_);
    return std::exchange(telemetry_, std::nullopt);
  }

  /// Puts a sampler in and hands back whatever the slot held, for the caller to drop
  /// after the lock is released.
  std::optional<gpu::TelemetrySampler> store_telemetry(gpu::TelemetrySampler sampler) {
    std::scoped_lock lock(telemetry_lock_);
    return std::exchange(telemetry_, std::optional<gpu::TelemetrySampler>(std::move(sampler)));
  }

 private:
  mutable std::shared_mutex settings_lock_;
  Settings settings_;

  std::mutex telemetry_lock_;
  std::optional<gpu::TelemetrySampler> telemetry_;
};

}  // namespace morlinex
