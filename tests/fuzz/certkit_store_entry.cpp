/*
 * Opens a certkit session over the scripted fake device and runs one store operation, chosen by
 * the first byte mod 6, on a record taken from the next kCertSize bytes. script_device is called
 * before the Session is built, so every file call the session or the operation makes draws its
 * answer from the remaining bytes. Argument checks live in the fake SDF functions; only the
 * listing case adds a promise of its own.
 */
#include "tests/fuzz/certkit_store_entry.h"

#include <algorithm>

#include "certkit/include/certkit.h"
#include "certkit/record.h"
#include "certkit/store.h"
#include "tests/fuzz/exact_buffer.h"
#include "tests/fuzz/fake_sdf_files.h"
#include "tests/fuzz/fuzz_check.h"

namespace certkitfuzz {

using fuzzsupport::promise;

void run_store(const uint8_t* data, size_t size) {
  // A selector byte plus one whole record is required; shorter inputs are skipped.
  constexpr size_t kHead = 1 + certkit::kCertSize;
  if (size < kHead) return;
  const uint8_t op = data[0];
  certkit::CertRecord record;
  std::copy_n(data + 1, certkit::kCertSize, record.begin());
  const certkit::Serial serial = certkit::serial_of(record);
  script_device(data + kHead, size - kHead);

  certkit::Session session(nullptr);
  promise(session.open_code() == 0);
  certkit::PublicKey key;
  switch (op % 6) {
    case 0: {
      // The device certificate and every trusted one, 143 bytes each; or only their count.
      constexpr size_t kMaxListed = 1 + CERTKIT_MAX_TRUSTED;
      fuzzsupport::ExactBuffer certs(kMaxListed * CERTKIT_LISTED_CERT_SIZE);
      uint32_t count = 0;
      uint32_t counter = 0;
      // Bit 3 of the op byte selects a null buffer, which asks for the count alone: op 12 does so
      // and op 0 does not.
      certkit::list_all(session, (op & 8) != 0 ? nullptr : certs.get(), &count, &counter);
      // At most one device certificate plus CERTKIT_MAX_TRUSTED trusted ones.
      promise(count <= kMaxListed);
      break;
    }
    case 1:
      certkit::list_lookup(session, serial, &key);
      break;
    case 2:
      certkit::list_delete(session, serial);
      break;
    case 3:
      certkit::list_add(session, record);
      break;
    case 4:
      certkit::root_public_key(session, certkit::issuer_serial_of(record), &key);
      break;
    default: {
      certkit::Serial own;
      certkit::self_certificate(session, &own, &key);
      break;
    }
  }
}

}  // namespace certkitfuzz
