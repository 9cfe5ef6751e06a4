#include "devsim/firmware/device_state.h"

namespace firmware {

DeviceState::DeviceState()
    : slots(kAsymSlots), passwords(kKeyIndexes), logged_in(kKeyIndexes, false) {}

AsymSlot* DeviceState::slot(uint32_t n) {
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

bool DeviceState::is_logged_in(uint32_t key_index) const {
  return valid_key_index(key_index) && logged_in[key_index - 1];
}

void DeviceState::set_logged_in(uint32_t key_index, bool value) {
  if (valid_key_index(key_index)) logged_in[key_index - 1] = value;
}

size_t DeviceState::files_used() const {
  size_t used = 0;
  for (const auto& [name, file] : files) used += file.declared_size;
  return used;
}

}  // namespace firmware
