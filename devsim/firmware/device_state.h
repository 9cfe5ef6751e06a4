// What the virtual device keeps: asymmetric key pairs in two slots per key index, symmetric keys,
// a password per key index, the login state, and a small file store. Plain data plus bounds-checked
// accessors; the command families read and change it, cardsim persists it (state_codec.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devsim/firmware/secret.h"
#include "frame/protocol.h"

namespace firmware {

inline constexpr uint32_t kKeyIndexes = 64;             // key indexes 1..64
inline constexpr uint32_t kAsymSlots = 2 * kKeyIndexes;  // slots 1..128
inline constexpr uint32_t kSymmetricKeys = 1024;         // symmetric keys 1..1024
inline constexpr size_t kSymmetricKeySize = 16;         // provisioned symmetric keys
inline constexpr size_t kMinSymmetricKeySize = 8;       // imported ones: 8..32 bytes
inline constexpr size_t kMaxSymmetricKeySize = 32;
inline constexpr size_t kKeyCompanionSize = 32;
inline constexpr size_t kSm2FieldSize = 32;
inline constexpr size_t kSerialSize = 16;
inline constexpr size_t kFileStoreCapacity = 256 * 1024;  // bytes, counted by declared file sizes
inline constexpr size_t kMaxFileName = 128;  // the file commands' whole name field

// Key index i owns slot 2i-1 for signing and slot 2i for encryption.
inline constexpr uint32_t sign_slot(uint32_t key_index) { return 2 * key_index - 1; }
inline constexpr uint32_t enc_slot(uint32_t key_index) { return 2 * key_index; }

struct Sm2KeyPair {
  SecretBytes d;                         // private scalar, 32 bytes big-endian
  std::array<uint8_t, kSm2FieldSize> x{};  // public point, 32 bytes big-endian each
  std::array<uint8_t, kSm2FieldSize> y{};
};

// Big numbers big-endian without leading zero bytes.
struct RsaKeyPair {
  uint32_t bits = 0;
  std::vector<uint8_t> n;
  std::vector<uint8_t> e;
  SecretBytes d;
  SecretBytes p;
  SecretBytes q;
  SecretBytes dp;
  SecretBytes dq;
  SecretBytes qinv;
};

enum class KeyPairKind { kRsa, kSm2 };

struct AsymSlot {
  std::optional<Sm2KeyPair> sm2;
  std::optional<RsaKeyPair> rsa;

  bool holds(KeyPairKind kind) const {
    return kind == KeyPairKind::kRsa ? rsa.has_value() : sm2.has_value();
  }
};

// A stored symmetric key with the key code and companion block given at its import; the device
// attaches no meaning to either and hands them back with the key information.
struct SymmetricKey {
  SecretBytes key;  // 8..32 bytes
  uint8_t code = 0;
  std::array<uint8_t, kKeyCompanionSize> companion{};
};

struct StoredFile {
  uint32_t declared_size = 0;  // size given at creation; what the capacity counts
  std::vector<uint8_t> data;   // never longer than declared_size
};

struct Login {
  uint32_t key_index = 0;  // 0: none
  uint16_t qualifier = 0;  // of that login, recorded as the device received it
};

struct DeviceState {
  DeviceState();

  std::array<uint8_t, kSerialSize> serial{};
  std::vector<AsymSlot> slots;           // [slot - 1], kAsymSlots entries
  std::vector<SecretBytes> passwords;    // [key_index - 1], kKeyIndexes entries
  std::map<uint32_t, SymmetricKey> symmetric_keys;  // index 1..1024
  std::map<std::string, StoredFile> files;
  // Runtime only, never persisted: a restarted device starts logged out. A login belongs to the
  // bridge connection slot that made it (the slot its request's tag names), so another client of
  // the bridge cannot use it; each slot holds one login at a time, replaced by its next one.
  std::array<Login, frame::kClientSlots> logins{};  // [client slot]

  // nullptr when the number is out of range.
  AsymSlot* slot(uint32_t slot_number);
  const AsymSlot* slot(uint32_t slot_number) const;
  SecretBytes* password(uint32_t key_index);
  // The key bytes of a stored symmetric key, and the whole record with its code and companion.
  const SecretBytes* symmetric_key(uint32_t index) const;
  const SymmetricKey* symmetric_record(uint32_t index) const;
  // The login of a client slot (a tag's slot beyond the table shares the last entry, which no
  // bridge connection uses).
  bool is_logged_in(uint32_t client_slot, uint32_t key_index) const;
  void log_in(uint32_t client_slot, uint32_t key_index, uint16_t qualifier);
  const Login& login_of(uint32_t client_slot) const;

  // Bytes of the file store in use (sum of declared sizes) and left.
  size_t files_used() const;
  size_t files_free() const { return kFileStoreCapacity - files_used(); }
};

inline bool valid_key_index(uint32_t i) { return i >= 1 && i <= kKeyIndexes; }
inline bool valid_symmetric_index(uint32_t i) { return i >= 1 && i <= kSymmetricKeys; }

}  // namespace firmware
