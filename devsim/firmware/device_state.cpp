/*
 * Bounds-checked access to the device state: asymmetric slots, passwords and logins are numbered
 * from 1 and stored at number minus 1, symmetric keys are looked up by index in a map, and the
 * login table is indexed by client slot.
 */
#include "devsim/firmware/device_state.h"

namespace firmware {

DeviceState::DeviceState()
    : slots(kAsymSlots), passwords(kKeyIndexes) {}

AsymSlot* DeviceState::slot(uint32_t n) {
  // Slot 0 and any number above slots.size() (128 after construction) give nullptr; slot 1 is
  // slots[0].
  return n >= 1 && n <= slots.size() ? &slots[n - 1] : nullptr;
}

const AsymSlot* DeviceState::slot(uint32_t n) const {
  return n >= 1 && n <= slots.size() ? &slots[n - 1] : nullptr;
}

SecretBytes* DeviceState::password(uint32_t key_index) {
  return valid_key_index(key_index) ? &passwords[key_index - 1] : nullptr;
}

const SecretBytes* DeviceState::symmetric_key(uint32_t index) const {
  const SymmetricKey* record = symmetric_record(index);
  return record == nullptr ? nullptr : &record->key;
}

const SymmetricKey* DeviceState::symmetric_record(uint32_t index) const {
  auto it = symmetric_keys.find(index);
  return it == symmetric_keys.end() ? nullptr : &it->second;
}

namespace {
uint32_t login_entry(uint32_t client_slot) {
  return client_slot < frame::kClientSlots ? client_slot : frame::kClientSlots - 1;
}
}  // namespace

bool DeviceState::is_logged_in(uint32_t client_slot, uint32_t key_index) const {
  // Key index 0 marks an empty login entry, so the index check keeps it from ever matching as a
  // login.
  return valid_key_index(key_index) && logins[login_entry(client_slot)].key_index == key_index;
}

void DeviceState::log_in(uint32_t client_slot, uint32_t key_index, uint16_t qualifier) {
  // An invalid key index leaves the slot's current login in place.
  if (valid_key_index(key_index)) logins[login_entry(client_slot)] = {key_index, qualifier};
}

const Login& DeviceState::login_of(uint32_t client_slot) const {
  return logins[login_entry(client_slot)];
}

size_t DeviceState::files_used() const {
  size_t used = 0;
  for (const auto& [name, file] : files) used += file.declared_size;
  return used;
}

}  // namespace firmware
