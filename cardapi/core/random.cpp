/*
 * Fills a caller's buffer with random bytes from the device. PCI_GenerateRandom checks the
 * session, the upper length bound and the buffer, then passes pci_gen_random to crypto_gen_random
 * as its generator. pci_gen_random rounds the length up to a multiple of 8 and asks for it in
 * commands of at most 1984 bytes each, through DEV_client_random_process, into a staging buffer.
 * The caller's buffer is written only after every command has succeeded.
 */
#include "cardapi/core/random.h"

#include <array>
#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/core/command_frame.h"
#include "cardapi/core/dispatch.h"
#include "sdf.h"

namespace cardapi {

uint32_t DEV_client_random_process(platform::Socket sock, uint8_t* out, uint32_t count) {
  // Counts below 4 or above one chunk are refused before anything is sent.
  if (out == nullptr || count < 4 || count > kRandomChunk) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdRandom);
  cmd.payload().put_be32(count);
  if (uint32_t rc = cmd.run(sock); rc != 0) return rc;
  // A reply shorter than asked would hand out stale buffer bytes as random: refused.
  frame::ByteReader reply = cmd.reply();
  if (!reply.get_bytes(out, count)) return SDR_LENGTH_MISMATCH;
  return 0;
}

uint32_t pci_gen_random(SESSION_CONTEXT* session, uint32_t length, uint8_t* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (length < 1 || length > kMaxRandomLength || out == nullptr) return SDR_BUILDER_ARG;
  // Worked example for length 2000: rounded is 2000, chunks is 1 (1984 bytes) and rest is 16. For
  // length 1, rounded is 8, chunks is 0 and rest is 8. Because 1984 is a multiple of 8, rest is 0
  // or at least 8, so it always passes the count check of 4 or more.
  const uint32_t rounded = (length + 7) / 8 * 8;
  const uint32_t chunks = rounded / kRandomChunk;
  const uint32_t rest = rounded - chunks * kRandomChunk;
  struct Staging {  // random bytes may become keys: wiped on every path
    // Sized for the largest rounded length: 8192 rounds to itself, giving 4 full chunks plus 256
    // bytes.
    std::array<uint8_t, kMaxRandomLength> bytes{};
    ~Staging() { secure_wipe(bytes.data(), bytes.size()); }
  } staging;
  for (uint32_t i = 0; i < chunks; ++i) {
    uint32_t rc = DEV_client_random_process(session->sock, staging.bytes.data() + i * kRandomChunk,
                                            kRandomChunk);
    if (rc != 0) {
      client_log(kLogError,
                 "pci_gen_random [DEV_client_random_process] ERROR, length is[1024], rv is [%08x]",
                 rc);
      return rc;
    }
  }
  if (rest != 0) {
    uint32_t rc = DEV_client_random_process(
        session->sock, staging.bytes.data() + chunks * kRandomChunk, rest);
    if (rc != 0) {
      client_log(kLogError,
                 "pci_gen_random [DEV_client_random_process ERROR], length is[%d], rv is [%08x]",
                 int(rest), rc);
      return rc;
    }
  }
  // Only length bytes leave the staging buffer; the padding bytes added by rounding are wiped with
  // the rest.
  std::memcpy(out, staging.bytes.data(), length);
  return 0;
}

uint32_t PCI_GenerateRandom(SESSION_CONTEXT* session, uint32_t length, uint8_t* out) {
  if (!session_usable(session)) {
    client_log(kLogError, "PCI_GenerateRandom The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  if (length > kMaxRandomLength) {
    client_log(kLogError, "PCI_GenerateRandom The Required Random Length Invalid. ret = 0x%08x.",
               SDR_INARGERR);
    return SDR_INARGERR;
  }
  if (out == nullptr) return SDR_INARGERR;
  // The upper bound and null checks come first here, so an oversized request never reaches the
  // generator.
  uint32_t rc = crypto_gen_random(pci_gen_random, session, length, out);
  if (rc != 0) {
    client_log(kLogError,
               "PCI_GenerateRandom crypto_gen_random, generate random[len=%d] error. ret = 0x%08x.",
               int(length), rc);
  }
  return rc;
}

}  // namespace cardapi
