/*
 * Turns a DeviceState into a SHA-256-sealed byte string and back. Encoder appends the magic, the
 * version and every field in a fixed order. decode_state checks the digest before it reads any
 * field, then decode_body reads the fields in the same order into a local state. Any field added
 * to encode_state needs the matching read in decode_body at the same place.
 */
#include "devsim/firmware/state_codec.h"

#include <openssl/sha.h>

#include <cstring>

#include "frame/bytes.h"

namespace firmware {
namespace {

constexpr uint8_t kMagic[4] = {'C', 'S', 'I', 'M'};
// Bits of the flags byte written before each asymmetric slot. Any other bit set makes decoding
// fail.
constexpr uint8_t kHasSm2 = 1;
constexpr uint8_t kHasRsa = 2;
constexpr uint32_t kFirstVersion = 1;  // symmetric keys without code and companion block

// Appends fields to a growing secret buffer.
class Encoder {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  // Numbers are written big-endian as four bytes.
  void u32(uint32_t v) {
    uint8_t b[4];
    frame::put_be32(b, v);
    bytes(b, 4);
  }
  void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
  template <typename Bytes>
  void field(const Bytes& b) {
    u32(static_cast<uint32_t>(b.size()));
    bytes(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  }
  SecretBytes& out() { return out_; }

 private:
  SecretBytes out_;
};

// Reads one length-prefixed field of at most `limit` bytes.
template <typename Bytes>
bool read_field(frame::ByteReader& r, size_t limit, Bytes* out) {
  uint32_t n = r.get_be32();
  // The length is bounded by the caller's limit and by the bytes left before anything is copied,
  // so a corrupt length cannot force a large allocation.
  if (!r.ok() || n > limit || n > r.remaining()) return false;
  const uint8_t* p = r.view(n);
  if (n > 0 && p == nullptr) return false;
  out->assign(p, p + n);
  return true;
}

constexpr size_t kMaxRsaField = 1024;  // bytes of one RSA number (up to 8192-bit keys)

void encode_rsa(Encoder& e, const RsaKeyPair& k) {
  // The field order here must match decode_rsa exactly: bits, n, e, d, p, q, dp, dq, qinv.
  e.u32(k.bits);
  e.field(k.n), e.field(k.e), e.field(k.d), e.field(k.p);
  e.field(k.q), e.field(k.dp), e.field(k.dq), e.field(k.qinv);
}

bool decode_rsa(frame::ByteReader& r, RsaKeyPair* k) {
  k->bits = r.get_be32();
  return r.ok() && read_field(r, kMaxRsaField, &k->n) && read_field(r, kMaxRsaField, &k->e) &&
         read_field(r, kMaxRsaField, &k->d) && read_field(r, kMaxRsaField, &k->p) &&
         read_field(r, kMaxRsaField, &k->q) && read_field(r, kMaxRsaField, &k->dp) &&
         read_field(r, kMaxRsaField, &k->dq) && read_field(r, kMaxRsaField, &k->qinv);
}

bool decode_symmetric(frame::ByteReader& r, uint32_t version, SymmetricKey* k) {
  // The key length must lie between kMinSymmetricKeySize and kMaxSymmetricKeySize.
  if (!read_field(r, kMaxSymmetricKeySize, &k->key) || k->key.size() < kMinSymmetricKeySize)
    return false;
  // Version 1 records end after the key, so code and companion keep the values of a default
  // SymmetricKey.
  if (version == kFirstVersion) return true;
  k->code = r.get_u8();
  return r.get_bytes(k->companion.data(), k->companion.size());
}

bool decode_body(frame::ByteReader& r, uint32_t version, DeviceState* s) {
  // The serial has a fixed size and no length prefix.
  if (!r.get_bytes(s->serial.data(), s->serial.size())) return false;
  // The counts are stored as constants and must match. A state written under other kKeyIndexes or
  // kAsymSlots values is rejected, not adapted. Each password is capped at 256 bytes.
  if (r.get_be32() != kKeyIndexes || !r.ok()) return false;
  for (SecretBytes& password : s->passwords)
    if (!read_field(r, 256, &password)) return false;

  if (r.get_be32() != kAsymSlots || !r.ok()) return false;
  for (AsymSlot& slot : s->slots) {
    uint8_t flags = r.get_u8();
    if (!r.ok() || (flags & ~(kHasSm2 | kHasRsa)) != 0) return false;
    if (flags & kHasSm2) {
      Sm2KeyPair pair;
      // d is sized first because get_bytes writes into storage that already exists.
      pair.d.assign(kSm2FieldSize, 0);
      if (!r.get_bytes(pair.d.data(), kSm2FieldSize) || !r.get_bytes(pair.x.data(), kSm2FieldSize) ||
          !r.get_bytes(pair.y.data(), kSm2FieldSize))
        return false;
      slot.sm2 = std::move(pair);
    }
    if (flags & kHasRsa) {
      RsaKeyPair pair;
      if (!decode_rsa(r, &pair)) return false;
      slot.rsa = std::move(pair);
    }
  }

  uint32_t keys = r.get_be32();
  // Encoding writes one record per map entry, so a valid count never exceeds kSymmetricKeys.
  if (!r.ok() || keys > kSymmetricKeys) return false;
  for (uint32_t k = 0; k < keys; ++k) {
    uint32_t index = r.get_be32();
    SymmetricKey key;
    if (!r.ok() || !valid_symmetric_index(index) || !decode_symmetric(r, version, &key)) return false;
    // A repeated index is not a file this codec wrote: taking either copy would lose the other.
    if (!s->symmetric_keys.try_emplace(index, std::move(key)).second) return false;
  }

  uint32_t files = r.get_be32();
  if (!r.ok()) return false;
  for (uint32_t f = 0; f < files; ++f) {
    std::string name;
    StoredFile file;
    if (!read_field(r, kMaxFileName, &name)) return false;
    // A file's data may be shorter than its declared size but never longer. The whole store's use
    // is checked once every file is in.
    file.declared_size = r.get_be32();
    if (!r.ok() || file.declared_size > kFileStoreCapacity ||
        !read_field(r, file.declared_size, &file.data))
      return false;
    if (!s->files.try_emplace(std::move(name), std::move(file)).second) return false;
  }
  // Trailing bytes before the digest make the state invalid.
  return r.remaining() == 0 && s->files_used() <= kFileStoreCapacity;
}

}  // namespace

SecretBytes encode_state(const DeviceState& s) {
  Encoder e;
  e.bytes(kMagic, sizeof kMagic);
  e.u32(kStateFormatVersion);
  e.bytes(s.serial.data(), s.serial.size());
  e.u32(kKeyIndexes);
  for (const SecretBytes& password : s.passwords) e.field(password);
  e.u32(kAsymSlots);
  for (const AsymSlot& slot : s.slots) {
    // One flags byte per slot says which key pairs follow, SM2 first and then RSA.
    e.u8(static_cast<uint8_t>((slot.sm2 ? kHasSm2 : 0) | (slot.rsa ? kHasRsa : 0)));
    if (slot.sm2) {
      e.bytes(slot.sm2->d.data(), kSm2FieldSize);
      e.bytes(slot.sm2->x.data(), kSm2FieldSize);
      e.bytes(slot.sm2->y.data(), kSm2FieldSize);
    }
    if (slot.rsa) encode_rsa(e, *slot.rsa);
  }
  e.u32(static_cast<uint32_t>(s.symmetric_keys.size()));
  for (const auto& [index, key] : s.symmetric_keys) {
    e.u32(index);
    e.field(key.key);
    e.u8(key.code);
    e.bytes(key.companion.data(), key.companion.size());
  }
  e.u32(static_cast<uint32_t>(s.files.size()));
  for (const auto& [name, file] : s.files) {
    e.field(name);
    e.u32(file.declared_size);
    e.field(file.data);
  }
  // The digest covers everything written so far, magic included, and goes last.
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(e.out().data(), e.out().size(), digest);
  e.bytes(digest, sizeof digest);
  return std::move(e.out());
}

bool decode_state(const uint8_t* data, size_t n, DeviceState* out) {
  // At least the magic (4), the version (4) and the digest (32) must be present, so 40 bytes.
  if (n < sizeof kMagic + 4 + SHA256_DIGEST_LENGTH) return false;
  size_t body = n - SHA256_DIGEST_LENGTH;
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(data, body, digest);
  if (std::memcmp(digest, data + body, sizeof digest) != 0) return false;

  frame::ByteReader r(data, body);
  uint8_t magic[4];
  if (!r.get_bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
  const uint32_t version = r.get_be32();
  // Only version 1 and the current version are read. Anything newer fails.
  if (version != kFirstVersion && version != kStateFormatVersion) return false;
  // The state is decoded into a local object and moved into *out only on full success.
  DeviceState s;
  if (!decode_body(r, version, &s)) return false;
  *out = std::move(s);
  return true;
}

}  // namespace firmware
