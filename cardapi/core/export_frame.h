// The frame every SDF_ export follows, as one mechanism.
//
// How to add an export (one line in the export, the rest in the layers below it). A family is
// four pieces with one header: <family>_exports.cpp (the SDF_ exports), <family>.cpp (PCI_ and
// pci_ functions), <family>_command.cpp (the DEV_client_ builders), <family>.h.
//
//   // SDF_ export: device open? session handle known? session lock, then the PCI_ function.
//   unsigned int SDF_HashFinal(void* hSessionHandle, unsigned char* pucHash, unsigned int* puiLen) {
//     return cardapi::run_session_export("SDF_HashFinal", hSessionHandle,
//         [&](cardapi::SESSION_CONTEXT* s) { return cardapi::PCI_HashFinal(s, pucHash, puiLen); });
//   }
//
//   // PCI_ function: session check, argument checks, the pci_ call, one log line per failure.
//   // The log line names the dispatch role (crypto_...) of the operation: that name is all that
//   // is left of the dispatch layer.
//   uint32_t PCI_HashFinal(SESSION_CONTEXT* s, uint8_t* out, unsigned int* len) {
//     if (!session_usable(s)) { client_log(kLogError, "PCI_HashFinal The Session Handle Invalid. "
//                                          "ret = 0x%08x.", SDR_INVALID_SESSION);
//                               return SDR_INVALID_SESSION; }
//     if (out == nullptr || len == nullptr) return SDR_INARGERR;
//     uint32_t rc = pci_hash_final(s, out, len);
//     if (rc != 0) client_log(kLogError, "PCI_HashFinal [crypto_hash_final] ... ret = 0x%08x.", rc);
//     return rc;
//   }
//
//   // pci_ function: session check again, sizes and chunking, one DEV_client_ call per command.
//   uint32_t pci_hash_final(SESSION_CONTEXT* s, uint8_t* out, unsigned int* len) {
//     if (!session_usable(s)) return SDR_INVALID_SESSION;
//     uint32_t rc = DEV_client_hash_process(s->sock, ...);
//     if (rc != 0) client_log(kLogError, "pci_hash_final [DEV_client_hash_process] ... [%08x]", rc);
//     return rc;
//   }
//
//   // DEV_client_ builder: one frame through CommandFrame (command_frame.h).
//   uint32_t DEV_client_hash_process(platform::Socket sock, ...) {
//     CommandFrame cmd(frame::kCmdHashFinal);
//     cmd.payload().put_bytes(state, 112).put_be32(algorithm);
//     if (uint32_t rc = cmd.run(sock); rc != 0) return rc;      // transport code or status word
//     frame::ByteReader reply = cmd.reply();                    // bounded by the reply's length
//     if (!reply.get_bytes(digest, 32)) return SDR_LENGTH_MISMATCH;
//     return 0;
//   }
//
// Exports that take no session (SDF_GetFunctionList) use run_device_export. Each new source file
// is added to cardapi_core from its folder's CMakeLists.txt (see cardapi/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <new>

#include "cardapi/core/client_log.h"
#include "cardapi/core/device.h"
#include "sdf.h"

namespace cardapi {

// Nothing but a code crosses the C interface: an escaping exception becomes SDR_NOBUFFER (the
// only one the library can raise is an allocation failure) and a log line naming the export.
inline uint32_t export_failed(const char* name) {
  client_log(kLogError, "%s out of memory. ret = 0x%08x.", name, SDR_NOBUFFER);
  return SDR_NOBUFFER;
}

// Runs body() with nothing escaping.
template <class F>
uint32_t run_device_export(const char* name, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return export_failed(name);
  }
}

// The export frame: device not open -> SDR_DEVICE_NOT_OPEN; handle 0, unknown or closed ->
// SDR_INVALID_SESSION; otherwise body(SESSION_CONTEXT*) runs under the session lock and its code
// is returned unchanged.
template <class F>
uint32_t run_session_export(const char* name, void* hSessionHandle, F&& body) noexcept {
  try {
    std::shared_ptr<DeviceContext> device = current_device();
    if (!device) return SDR_DEVICE_NOT_OPEN;
    std::shared_ptr<SESSION_CONTEXT> session = lookup_session(*device, hSessionHandle);
    if (!session) return SDR_INVALID_SESSION;
    std::lock_guard<std::recursive_mutex> hold(session->lock);
    return body(session.get());
  } catch (...) {
    return export_failed(name);
  }
}

}  // namespace cardapi
