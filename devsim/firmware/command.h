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

// A command that may change the state: it runs alone.
using Handler = Reply (*)(DeviceState&, const Command&);
// A command that only reads the state (it never sets state_changed): cardsim runs these side by
// side. The const state is what makes a family's claim checkable.
using ReadingHandler = Reply (*)(const DeviceState&, const Command&);

struct CommandEntry {
  constexpr CommandEntry(uint16_t op, Handler h) : operation(op), changes(h) {}
  constexpr CommandEntry(uint16_t op, ReadingHandler h) : operation(op), reads(h) {}

  uint16_t operation;
  Handler changes = nullptr;
  ReadingHandler reads = nullptr;
};

// Runs one command; an operation that no family knows gets frame::kStatusUnknownCommand.
Reply execute(DeviceState& state, const Command& command);
// Runs a command that only reads the state; any other gets frame::kStatusInternalError (the
// caller was to run it alone).
Reply execute_reading(const DeviceState& state, const Command& command);

// The entry of an operation, or nullptr.
const CommandEntry* find_command(uint16_t operation);
// Whether the operation only reads the state (an unknown one does not count).
bool reads_only(uint16_t operation);

}  // namespace firmware
