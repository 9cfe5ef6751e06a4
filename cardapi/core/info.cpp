// Device information and random numbers: the PCI_ checks and the pci_ device-level functions.
#include "cardapi/core/info.h"

#include <array>
#include <cstring>

#include "cardapi/core/client_log.h"

namespace cardapi {

// Accepts 1 to kMaxRandomLength bytes. It rounds the request up to a multiple of 8, fetches full
// kRandomChunk pieces and then one remainder into a staging buffer, and copies only the requested
// bytes out. For example, length 13 rounds to 16; when 16 is below kRandomChunk, chunks is 0, rest
// is 16, and one 16-byte request yields 13 bytes to the caller.
uint32_t pci_gen_random(SESSION_CONTEXT* session, uint32_t length, uint8_t* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (length < 1 || length > kMaxRandomLength || out == nullptr) return SDR_BUILDER_ARG;
  const uint32_t rounded = (length + 7) / 8 * 8;
  const uint32_t chunks = rounded / kRandomChunk;
  const uint32_t rest = rounded - chunks * kRandomChunk;
  struct Staging {  // random bytes may become keys: wiped on every path
    std::array<uint8_t, kMaxRandomLength> bytes{};
    // The destructor wipes the buffer on the error returns as well as on success.
    ~Staging() { secure_wipe(bytes.data(), bytes.size()); }
  } staging;
  for (uint32_t i = 0; i < chunks; ++i) {
    uint32_t rc = DEV_client_random_process(session->sock, staging.bytes.data() + i * kRandomChunk,
                                            kRandomChunk);
    // A failure partway returns at once; out has not been written yet.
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
  // Only the first length bytes are copied, so the padding from rounding up never reaches the
  // caller.
  std::memcpy(out, staging.bytes.data(), length);
  return 0;
}

uint32_t PCI_GenerateRandom(SESSION_CONTEXT* session, uint32_t length, uint8_t* out) {
  if (!session_usable(session)) {
    client_log(kLogError, "PCI_GenerateRandom The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // Length 0 passes this check and is then refused inside pci_gen_random with SDR_BUILDER_ARG, not
  // SDR_INARGERR.
  if (length > kMaxRandomLength) {
    client_log(kLogError, "PCI_GenerateRandom The Required Random Length Invalid. ret = 0x%08x.",
               SDR_INARGERR);
    return SDR_INARGERR;
  }
  if (out == nullptr) return SDR_INARGERR;
  uint32_t rc = pci_gen_random(session, length, out);
  if (rc != 0) {
    client_log(kLogError,
               "PCI_GenerateRandom crypto_gen_random, generate random[len=%d] error. ret = 0x%08x.",
               int(length), rc);
  }
  return rc;
}

uint32_t pci_get_device_info(SESSION_CONTEXT* session, DEVICEINFO* info) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  uint32_t rc = DEV_client_get_devinfo(session->sock, info);
  if (rc != 0) {
    client_log(kLogError,
               "pci_get_device_info [DEV_client_get_devinfo] Get Device Information ERROR, rv is "
               "[%08x]",
               rc);
  }
  return rc;
}

uint32_t PCI_GetDeviceInfo(SESSION_CONTEXT* session, DEVICEINFO* info) {
  if (!session_usable(session)) {
    client_log(kLogError, "PCI_GetDeviceInfo The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // Calls pci_get_device_info directly, with no dispatch role; the log line still names
  // crypto_get_deviceinfo.
  uint32_t rc = pci_get_device_info(session, info);
  if (rc != 0) {
    client_log(kLogError, "PCI_GetDeviceInfo crypto_get_deviceinfo error. ret = 0x%08x.", rc);
  }
  return rc;
}

}  // namespace cardapi
