// The certificate store on device files: root and device certificates, the trusted list.
// Every function returns 0, a cardapi code OR-ed with the stage bits of its step, or a certkit code.
#pragma once

#include <cstdint>

#include "certkit/device.h"
#include "certkit/record.h"

namespace certkit {

// Reads a certificate file of up to 144 bytes into a zeroed record.
uint32_t load_cert_file(const char* path, CertRecord* record);

uint32_t store_root(Session& session, const CertRecord& record);
uint32_t store_self(Session& session, const CertRecord& record);

uint32_t root_public_key(Session& session, const Serial& issuer, PublicKey* key);
uint32_t self_certificate(Session& session, Serial* serial, PublicKey* key);

// Digest of record bytes 0..78 with the issuer's pre-hash, verified against the record's r and s.
uint32_t verify_record(Session& session, const CertRecord& record, const PublicKey& issuer_key);

uint32_t list_lookup(Session& session, const Serial& serial, PublicKey* key);
uint32_t list_delete(Session& session, const Serial& serial);
uint32_t list_add(Session& session, const CertRecord& record);
// certs (optional) receives 143 bytes per certificate, device certificate first; count the
// number of certificates delivered; counter (optional) the "count" file's four bytes.
uint32_t list_all(Session& session, uint8_t* certs, uint32_t* count, uint32_t* counter);

}  // namespace certkit
