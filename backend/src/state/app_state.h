#pragma once
// The state that commands share, created once at start-up and kept by the shell.
//
// Lock order, complete: DataFolderLocks::history, then settings_writer, then the
// settings lock; engine.lock, then the running capture's engine-state lock or its
// last-error lock (never both). No command holds two of AppState's slot locks at once.
//
// A thread that fails while holding a lock ends the whole process (nothing is thrown
// across these locks), so no command ever meets a lock left half-way.

#include <mutex>
#include <shared_mutex>

#include "audio/engine/engine.h"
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

  /// Held by each writer of settings.json across the file write and store_settings, so
  /// two writers never share settings.tmp and the file and memory never disagree.
  std::mutex settings_writer;

  // --- audio tester ---------------------------------------------------------------
  /// The running capture, behind its own lock (the engine thread never takes it).
  audio::AudioEngine engine;

 private:
  mutable std::shared_mutex settings_lock_;
  Settings settings_;
};

}  // namespace morlinex
