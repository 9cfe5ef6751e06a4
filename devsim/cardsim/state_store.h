// The device state on disk: DIR/device.state, replaced atomically (temporary file, fsync,
// rename, fsync of the directory) so that a killed daemon keeps everything it acknowledged.
#pragma once

#include <string>

#include "devsim/firmware/device_state.h"

namespace cardsim {

class StateStore {
 public:
  explicit StateStore(std::string dir) : dir_(std::move(dir)) {}

  // Loads the state, or provisions a fresh device and saves it when there is none yet. False
  // with a message in *error when the directory cannot be used or the stored state is damaged.
  bool load_or_provision(firmware::DeviceState* state, std::string* error);
  bool save(const firmware::DeviceState& state);

  std::string state_path() const { return dir_ + "/device.state"; }

 private:
  std::string dir_;
};

}  // namespace cardsim
