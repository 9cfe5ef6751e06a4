/*
 * Signs application messages with the device key and checks them with keys from the trusted list,
 * binding each signature to a persistent counter. sign_message reads the device certificate,
 * advances the counter, digests counter and data with the device public key's pre-hash, and signs
 * on the device. verify_message finds the signer's key by serial and repeats the digest with the
 * counter carried in the block. Both run inside with_session.
 */
#include "certkit/signature.h"

#include <algorithm>

#include "certkit/call.h"
#include "certkit/digest.h"
#include "certkit/include/certkit.h"
#include "certkit/state.h"
#include "certkit/store.h"

namespace certkit {

namespace {

constexpr char kCounterFile[] = "count";
// The counter file is created 144 bytes long, but only its first four bytes hold the big-endian
// counter.
constexpr uint32_t kCounterFileSize = 144;

// The signed message is the counter and the data, in the order the flag names.
uint32_t message_digest(Session& session, const PublicKey& key, uint32_t order,
                        std::span<const uint8_t> data, const uint8_t* counter, Digest* digest) {
  // Order 0 puts the counter first; any other value puts the data first.
  const std::span<const uint8_t> count{counter, kCounterSize};
  return order == 0 ? sm2_digest(session, key, count, data, digest)
                    : sm2_digest(session, key, data, count, digest);
}

}  // namespace

uint32_t advance_counter(Session& session, uint8_t* counter) {
  // The counter lock keeps the read, increment and write together across threads so two signers
  // cannot take the same value.
  LibraryLock hold(LockKind::counter);
  uint8_t bytes[kCounterSize] = {};
  uint32_t code = session.read_file(kCounterFile, 0, bytes, kCounterSize);
  // A missing file starts from zero, so the first signature gets counter 1.
  if (is_missing_file(code)) {
    code = session.create_file(kCounterFile, kCounterFileSize);
    if (code != 0) return code | CERTKIT_STAGE_CREATE_FILE;
    std::fill(std::begin(bytes), std::end(bytes), 0);
  } else if (code != 0) {
    return code | CERTKIT_STAGE_READ_FILE;
  }
  // Big-endian increment: 00 00 00 07 becomes 00 00 00 08.
  put_be32(bytes, get_be32(bytes) + 1);
  code = session.write_file(kCounterFile, 0, bytes, kCounterSize);
  if (code != 0) return code | CERTKIT_STAGE_WRITE_FILE;
  // Copied out only after the write succeeds, so any counter handed back is already stored on the
  // device.
  std::copy(std::begin(bytes), std::end(bytes), counter);
  return 0;
}

uint32_t sign_message(void* device, uint32_t order, std::span<const uint8_t> data,
                      uint8_t* counter, uint8_t* serial, uint8_t* signature) {
  return with_session(device, 0, [&](Session& session) {
    Serial signer;
    PublicKey key;
    uint32_t code = self_certificate(session, &signer, &key);
    if (code != 0) return code;
    std::copy(signer.begin(), signer.end(), serial);
    uint8_t count[kCounterSize];
    code = advance_counter(session, count);
    if (code != 0) return code;
    // Given to the caller before digest and signing, so a later failure still shows the consumed
    // counter.
    std::copy(std::begin(count), std::end(count), counter);
    Digest digest;
    code = message_digest(session, key, order, data, count, &digest);
    if (code != 0) return code;
    return sign_digest(session, digest, signature);
  });
}

uint32_t verify_message(void* device, uint32_t order, std::span<const uint8_t> data,
                        const SignatureBlock& block) {
  return with_session(device, CERTKIT_STAGE_OPEN_SESSION, [&](Session& session) {
    Serial serial;
    std::copy(std::begin(block.serial), std::end(block.serial), serial.begin());
    PublicKey key;
    // An unlisted serial fails here with the lookup's code before any digest is made.
    uint32_t code = list_lookup(session, serial, &key);
    if (code != 0) return code;
    Digest digest;
    code = message_digest(session, key, order, data, block.counter, &digest);
    if (code != 0) return code;
    return verify_digest(session, key, digest, block.signature, block.signature + kCoordSize);
  });
}

}  // namespace certkit
