#pragma once
// The state that commands share, created once at start-up and kept by the shell.
//
// Lock order, complete: DataFolderLocks::history, then settings_writer, then the
// settings lock. No command holds two of AppState's slot locks at once. The gamepad
// sender needs no lock, and the lock inside GamepadShared is never held with another.
//
// A thread that fails while holding a lock ends the whole process (nothing is thrown
// across these locks), so no command ever meets a lock left half-way.

#include <mutex>
#include <shared_mutex>

#include "gamepad/service.h"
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

  // --- gamepad: both are connected to the gamepad service by the start-up before the
  // state is registered. Until then requests fail with "gamepad service is not running"
  // and the snapshot is empty.
  /// Sending end of the request channel to the gamepad service; usable from any thread.
  gamepad::GamepadSender gamepad_tx;
  /// The controller list and polling statistics the service keeps.
  std::shared_ptr<gamepad::GamepadShared> gamepad = std::make_shared<gamepad::GamepadShared>();

 private:
  mutable std::shared_mutex settings_lock_;
  Settings settings_;
};

}  // namespace morlinex
