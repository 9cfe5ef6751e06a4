// The device's command set: one line per family. Each family file defines its table.
#include <array>

#include "devsim/firmware/command.h"
#include "frame/frame.h"

namespace firmware {

std::span<const CommandEntry> info_commands();  // cmd_info.cpp: 0xC001, 0x4000
std::span<const CommandEntry> file_commands();  // cmd_files.cpp: 0xD000, 0xD010, 0xD100, 0xD110
std::span<const CommandEntry> cert_commands();  // cmd_cert.cpp: 0xC026
std::span<const CommandEntry> login_commands();   // cmd_login.cpp: 0xC019
std::span<const CommandEntry> sm2_commands();     // cmd_sm2.cpp: 0x2000, 0x2100, 0x2110, 0x2200, 0x2210
std::span<const CommandEntry> hash_commands();    // cmd_hash.cpp: 0x8100, 0x8200, 0x8300
std::span<const CommandEntry> pubkey_commands();  // cmd_pubkey.cpp: 0xC013
std::span<const CommandEntry> sm2_agree_commands();  // cmd_sm2_agree.cpp: 0x2300, 0x2310
std::span<const CommandEntry> zuc_commands();        // cmd_zuc.cpp: 0x8400, 0x8500, 0x8600
std::span<const CommandEntry> cipher_commands();  // cmd_cipher.cpp: SM4, SSF33, SM1, DES/3DES, SM7
std::span<const CommandEntry> rsa_commands();       // cmd_rsa.cpp: 0x3010, 0x3100, 0x3210
std::span<const CommandEntry> keystore_commands();  // cmd_keystore.cpp: 0xC01A, 0xC01B, 0xC01C, 0xC01E

namespace {

using FamilyTable = std::span<const CommandEntry> (*)();

constexpr FamilyTable kFamilies[] = {
    info_commands,
    file_commands,
    cert_commands,
    login_commands,
    sm2_commands,
    hash_commands,
    pubkey_commands,
    sm2_agree_commands,
    zuc_commands,
    cipher_commands,
    rsa_commands,
    keystore_commands,
};

}  // namespace

const CommandEntry* find_command(uint16_t operation) {
  for (FamilyTable family : kFamilies)
    for (const CommandEntry& entry : family())
      if (entry.operation == operation) return &entry;
  return nullptr;
}

bool reads_only(uint16_t operation) {
  const CommandEntry* entry = find_command(operation);
  return entry != nullptr && entry->reads != nullptr;
}

namespace {

// A reply that cannot travel in one frame is a fault of the device, not the caller's success.
Reply checked(Reply reply) {
  if (reply.payload.size() > frame::kMaxPayload) {
    Reply fault = status_reply(frame::kStatusInternalError);
    fault.state_changed = reply.state_changed;
    return fault;
  }
  return reply;
}

}  // namespace

Reply execute(DeviceState& state, const Command& command) {
  const CommandEntry* entry = find_command(command.operation());
  if (entry == nullptr) return status_reply(frame::kStatusUnknownCommand);
  if (entry->reads != nullptr) return execute_reading(state, command);
  return checked(entry->changes(state, command));
}

Reply execute_reading(const DeviceState& state, const Command& command) {
  const CommandEntry* entry = find_command(command.operation());
  if (entry == nullptr) return status_reply(frame::kStatusUnknownCommand);
  if (entry->reads == nullptr) return status_reply(frame::kStatusInternalError);
  Reply reply = checked(entry->reads(state, command));
  reply.state_changed = false;  // nothing was changed, whatever the handler says
  return reply;
}

}  // namespace firmware
