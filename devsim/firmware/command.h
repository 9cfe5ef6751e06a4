// One device command as the command families see it, and their reply. A family is a file that
// defines a table of CommandEntry and is listed once in command_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devsim/firmware/device_state.h"
#include "frame/protocol.h"

namespace firmware {

struct Command {
  uint32_t code = 0;  // low 16 bits: the command; high 16 bits: key index or slot where used
  const uint8_t* payload = nullptr;
  size_t length = 0;
  uint32_t tag = 0;  // the request's tag: it names the bridge connection slot that sent it

  uint16_t operation() const { return static_cast<uint16_t>(code & 0xFFFF); }
  uint16_t parameter() const { return static_cast<uint16_t>(code >> 16); }
  uint32_t client_slot() const { return frame::client_slot_of_tag(tag); }
};

struct Reply {
  uint32_t status = frame::kStatusOk;
  std::vector<uint8_t> payload;  // at most 2032 bytes
  bool state_changed = false;    // persistent state changed: cardsim saves it before replying
};

inline Reply status_reply(uint32_t status) { return Reply{status, {}, false}; }

using Handler = Reply (*)(DeviceState&, const Command&);

struct CommandEntry {
  uint16_t operation;
  Handler handler;
};

// Runs one command; an operation that no family knows gets frame::kStatusUnknownCommand.
Reply execute(DeviceState& state, const Command& command);

// The handler for an operation, or nullptr.
Handler find_handler(uint16_t operation);

}  // namespace firmware
