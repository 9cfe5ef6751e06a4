// Exports of the certificate store.
#include <cstring>

#include "certkit/call.h"
#include "certkit/include/certkit.h"
#include "certkit/state.h"
#include "certkit/store.h"

using certkit::CertRecord;
using certkit::Serial;
using certkit::Session;
using certkit::with_session;

namespace {

// Copies exactly serial.size() bytes, so the caller's pointer must reach that far.
Serial serial_from(const unsigned char* bytes) {
  Serial serial;
  std::memcpy(serial.data(), bytes, serial.size());
  return serial;
}

// Loads a certificate file and stores its record with the given step (root or device record).
template <class Store>
uint32_t import_cert(void* device, const char* path, Store store) {
  CertRecord record;
  // The file is read before any session is opened, so a bad path or empty file fails without using
  // the device.
  const uint32_t code = certkit::load_cert_file(path, &record);
  if (code != 0) return code;
  return with_session(device, CERTKIT_STAGE_OPEN_SESSION,
                      [&](Session& session) { return store(session, record); });
}

}  // namespace

extern "C" {

uint32_t OpenDevice(void** device) {
  // Only the out-pointer is checked here; opening is left to open_library_device.
  if (device == nullptr) return CERTKIT_MISSING_ARGUMENT;
  return certkit::open_library_device(device);
}

uint32_t CloseDevice(void* device) { return certkit::close_library_device(device); }

uint32_t ImportRootCert(void* device, const char* path) {
  return import_cert(device, path, certkit::store_root);
}

uint32_t ImportSelfCert(void* device, const char* path) {
  return import_cert(device, path, certkit::store_self);
}

// The steps run in order: an all-zero serial is refused, the root key is found by the record's
// issuer serial, the record is verified with that key, and only then added to the list. The first
// failing step's code is returned.
uint32_t ImportTrustedCert(void* device, const char* path) {
  CertRecord record;
  const uint32_t code = certkit::load_cert_file(path, &record);
  if (code != 0) return code;
  return with_session(device, CERTKIT_STAGE_OPEN_SESSION, [&](Session& session) {
    if (certkit::is_zero(certkit::serial_of(record))) return uint32_t(CERTKIT_SERIAL_ZERO);
    certkit::PublicKey root_key;
    uint32_t step = certkit::root_public_key(session, certkit::issuer_serial_of(record), &root_key);
    if (step == 0) step = certkit::verify_record(session, record, root_key);
    if (step == 0) step = certkit::list_add(session, record);
    return step;
  });
}

uint32_t DeleteTrustedCertWithSn(void* device, const unsigned char* serial) {
  if (serial == nullptr) return CERTKIT_MISSING_ARGUMENT;
  // The serial is copied before the session opens, so the caller's buffer is read only once.
  const Serial wanted = serial_from(serial);
  return with_session(device, 0, [&](Session& session) {
    return certkit::list_delete(session, wanted);
  });
}

uint32_t GetAllCert(void* device, unsigned char* certs, uint32_t* count, uint32_t* counter) {
  // Outputs are cleared first, so a failure leaves zeros in them rather than earlier values.
  if (count != nullptr) *count = 0;
  if (counter != nullptr) *counter = 0;
  return with_session(device, CERTKIT_STAGE_OPEN_SESSION, [&](Session& session) {
    return certkit::list_all(session, certs, count, counter);
  });
}

}  // extern "C"
