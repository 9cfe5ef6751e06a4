/*
 * Builds a factory-fresh DeviceState: the state is reset, the password is checked and a random
 * serial drawn, then every key index gets the same password and SM2 pairs fill both slots of the
 * first indexes. RSA pairs are generated on parallel threads and placed only after all threads
 * finish, then random symmetric keys are stored. Any failure returns false at once and leaves a
 * partly filled state.
 */
#include "devsim/firmware/provision.h"

#include <openssl/rand.h>

#include <cstring>
#include <thread>

#include "devsim/firmware/keygen.h"

namespace firmware {
namespace {

bool random_fill(uint8_t* p, size_t n) { return RAND_bytes(p, static_cast<int>(n)) == 1; }

// Readable serial: "VS" and 14 upper-case hex digits.
bool make_serial(std::array<uint8_t, kSerialSize>* serial) {
  // Seven random bytes become fourteen hex digits after the two-letter prefix; for example, a byte
  // 0x3C writes '3' then 'C'.
  uint8_t raw[7];
  if (!random_fill(raw, sizeof raw)) return false;
  static const char kHex[] = "0123456789ABCDEF";
  (*serial)[0] = 'V';
  (*serial)[1] = 'S';
  for (size_t i = 0; i < sizeof raw; ++i) {
    (*serial)[2 + 2 * i] = static_cast<uint8_t>(kHex[raw[i] >> 4]);
    (*serial)[3 + 2 * i] = static_cast<uint8_t>(kHex[raw[i] & 15]);
  }
  return true;
}

}  // namespace

bool acceptable_password(std::string_view password) {
  return password.size() >= kMinPasswordLength && password.size() <= kMaxPasswordLength &&
         password.find('\0') == std::string_view::npos;
}

bool provision(DeviceState* state, std::string_view password) {
  *state = DeviceState();
  if (!acceptable_password(password) || !make_serial(&state->serial)) return false;

  for (uint32_t i = 1; i <= kKeyIndexes; ++i)
    *state->password(i) =
        secret_from(reinterpret_cast<const uint8_t*>(password.data()), password.size());

  for (uint32_t i = 1; i <= kProvisionedSm2Indexes; ++i) {
    for (uint32_t s : {sign_slot(i), enc_slot(i)}) {
      Sm2KeyPair pair;
      if (!generate_sm2(&pair)) return false;
      state->slot(s)->sm2 = std::move(pair);
    }
  }

  // RSA-2048 generation dominates the first start; the four pairs are made side by side.
  constexpr uint32_t kRsaPairs = 2 * kProvisionedRsaIndexes;
  RsaKeyPair rsa[kRsaPairs];
  bool ok[kRsaPairs] = {};
  {
    std::thread workers[kRsaPairs];
    for (uint32_t k = 0; k < kRsaPairs; ++k)
      workers[k] = std::thread([&, k] { ok[k] = generate_rsa(kProvisionedRsaBits, &rsa[k]); });
    for (std::thread& t : workers) t.join();
  }
  for (uint32_t k = 0; k < kRsaPairs; ++k) {
    // Results are checked only after the block has joined every thread, since destroying a
    // still-joinable std::thread terminates the program.
    if (!ok[k]) return false;
    uint32_t index = 1 + k / 2;
    // Even k goes to the sign slot and odd k to the encryption slot: k = 3 gives index 1 + 3 / 2 =
    // 2, encryption slot.
    uint32_t s = (k % 2 == 0) ? sign_slot(index) : enc_slot(index);
    state->slot(s)->rsa = std::move(rsa[k]);
  }

  for (uint32_t i = 1; i <= kProvisionedSymmetricKeys; ++i) {
    SymmetricKey record;
    record.key.assign(kSymmetricKeySize, 0);
    if (!random_fill(record.key.data(), record.key.size())) return false;
    state->symmetric_keys[i] = std::move(record);
  }
  return true;
}

}  // namespace firmware
