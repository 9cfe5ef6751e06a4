// The PCI_ functions and pci_ wrappers of the file exports: session and argument checks, and one
// log line per layer that sees a failure.
#include "cardapi/core/client_log.h"
#include "cardapi/files/files.h"
#include "sdf.h"

namespace cardapi {
namespace {

// A name passes only if it is non-null and at most kFileNameField (128) bytes long; 128 fills the
// field with no zero padding, 129 is refused, and length 0 passes. No terminator is needed or
// looked for.
bool name_ok(const uint8_t* name, uint32_t name_len) {
  return name != nullptr && name_len <= kFileNameField;
}

}  // namespace

// Checks run in order: session, then name, then size. Any size up to kMaxFileSize (0x10000) is
// accepted here; anything larger returns SDR_FILE_LIMIT before a frame is built.
uint32_t pci_create_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                         uint32_t size) {
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  if (!name_ok(name, name_len)) return SDR_INARGERR;
  if (size > kMaxFileSize) return SDR_FILE_LIMIT;
  uint32_t rc = DEV_client_file_process(s->sock, kFileCreate, name, name_len, size, nullptr,
                                        nullptr);
  // Only the builder's failures are logged; the early argument returns above leave no log line.
  if (rc != 0)
    client_log(kLogError, "pci_create_file [pci_create_file] error. Create file error. ret = 0x%08x.",
               rc);
  return rc;
}

uint32_t pci_read_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                       uint32_t offset, uint32_t* length, uint8_t* buffer) {
  // The length and buffer are not checked here. A null one is refused by the builder with
  // SDR_BUILDER_ARG rather than SDR_INARGERR.
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  if (!name_ok(name, name_len)) return SDR_INARGERR;
  uint32_t rc = DEV_client_file_process(s->sock, kFileRead, name, name_len, offset, length, buffer);
  if (rc != 0)
    client_log(kLogError,
               "pci_read_file [DEV_client_file_process] error. read file error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t pci_write_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                        uint32_t offset, uint32_t length, const uint8_t* buffer) {
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  // Example: offset 4000 with length 96 ends at 4096 and passes, while length 97 ends at 4097 and
  // gets SDR_FILE_LIMIT. Separately, the builder refuses more than kMaxWriteData (1896) bytes.
  if (!name_ok(name, name_len)) return SDR_INARGERR;
  // 64-bit sum: an offset near 2^32 must not wrap below the limit.
  if (uint64_t(offset) + length > kMaxWriteEnd) return SDR_FILE_LIMIT;
  // &length points at this function's own copy, so the caller's length never changes. The
  // const_cast is needed because the builder takes a non-const buffer, but its write case only
  // reads it.
  uint32_t rc = DEV_client_file_process(s->sock, kFileWrite, name, name_len, offset, &length,
                                        const_cast<uint8_t*>(buffer));
  if (rc != 0)
    client_log(kLogError,
               "pci_write_file [DEV_client_file_process] error. write file error. ret = 0x%08x.",
               rc);
  return rc;
}

uint32_t pci_delete_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len) {
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  if (!name_ok(name, name_len)) return SDR_INARGERR;
  // A delete frame carries only the name, so the value is 0 and both length and buffer are null.
  uint32_t rc = DEV_client_file_process(s->sock, kFileDelete, name, name_len, 0, nullptr, nullptr);
  if (rc != 0)
    client_log(kLogError, "pci_delete_file [DEV_client_file_process] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t pci_export_cert(SESSION_CONTEXT* s, uint32_t value1, uint32_t value2, uint32_t value3,
                         uint8_t* cert, uint32_t* cert_length) {
  // Checks run in order, each with its own code: a null cert gives SDR_NO_OUTPUT, a null length
  // gives SDR_INARGERR, and room below kMinCertBuffer (4096) gives SDR_LENGTH_MISMATCH, so 4095 is
  // refused.
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  if (cert == nullptr) return SDR_NO_OUTPUT;
  if (cert_length == nullptr) return SDR_INARGERR;
  if (*cert_length < kMinCertBuffer) return SDR_LENGTH_MISMATCH;
  uint32_t rc =
      DEV_client_cert_process(s->sock, kCertExport, value1, value2, value3, cert, cert_length);
  if (rc != 0)
    client_log(kLogError, "pci_export_cert [DEV_client_cert_process] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_CreateFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                        uint32_t size) {
  // The session is checked again here, so an unusable session comes back as SDR_INVALID_SESSION
  // without a log line from either layer.
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  uint32_t rc = pci_create_file(s, name, name_len, size);
  // When the builder fails, this line and the one in pci_create_file both log, giving two lines
  // for one failure.
  if (rc != 0) client_log(kLogError, "PCI_CreateFile [PCI_CreateFile] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_ReadFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                      uint32_t offset, uint32_t* length, uint8_t* buffer) {
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  uint32_t rc = pci_read_file(s, name, name_len, offset, length, buffer);
  if (rc != 0) client_log(kLogError, "PCI_ReadFile [crypto_read_file] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_WriteFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                       uint32_t offset, uint32_t length, const uint8_t* buffer) {
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  uint32_t rc = pci_write_file(s, name, name_len, offset, length, buffer);
  if (rc != 0) client_log(kLogError, "PCI_WriteFile [crypto_write_file] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_DeleteFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len) {
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  uint32_t rc = pci_delete_file(s, name, name_len);
  if (rc != 0)
    client_log(kLogError, "PCI_DeleteFile [crypto_delete_file]. error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_ExportCert_Ex(SESSION_CONTEXT* s, uint32_t value1, uint32_t value2, uint32_t value3,
                           uint8_t* cert, uint32_t* cert_length) {
  if (!session_usable(s)) return SDR_INVALID_SESSION;
  // This function writes no log line of its own. A builder failure is logged once, by
  // pci_export_cert.
  return pci_export_cert(s, value1, value2, value3, cert, cert_length);
}

}  // namespace cardapi
