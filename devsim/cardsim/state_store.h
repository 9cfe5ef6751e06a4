// The device state on disk: DIR/device.state, replaced atomically (temporary file, fsync,
// rename, fsync of the directory) so that a killed daemon keeps everything it acknowledged.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "devsim/firmware/device_state.h"

namespace cardsim {

class StateStore {
 public:
  explicit StateStore(std::string dir) : dir_(std::move(dir)) {}

  // Loads the state, or provisions a fresh device and saves it when there is none yet. False
  // with a message in *error when the directory cannot be used or the stored state is damaged.
  bool load_or_provision(firmware::DeviceState* state, std::string* error);
  // Replaces whatever the directory holds (a damaged state too) with a freshly provisioned device
  // whose key indexes take the given password. False with a message in *error.
  bool reprovision(firmware::DeviceState* state, std::string_view password, std::string* error);
  // Writes the state; false when it did not reach the disk.
  bool save(const firmware::DeviceState& state);
  // Puts back the persistent part of the state as it was last loaded or saved (a change whose
  // save failed must not stay, or the next save would write it after all). Runtime-only fields
  // (the logins) are kept as they are.
  void restore_last_saved(firmware::DeviceState* state) const;
  // Test knob (control command "failsave N"): the next n saves fail as a full disk would.
  void fail_next_saves(int n);

  std::string state_path() const { return dir_ + "/device.state"; }

 private:
  std::string dir_;
  firmware::SecretBytes last_saved_;  // encoding of what is on disk; only the core's lock holder
  std::atomic<int> failures_armed_{0};
};

}  // namespace cardsim
