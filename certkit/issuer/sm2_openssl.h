// SM2 keys, signatures over SM3 with the signer's identity pre-hash, and the issuing of
// certificate records, on OpenSSL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "certkit/record.h"

namespace certissue {

struct KeyFree {
  void operator()(void* key) const;
};
// An OpenSSL EVP_PKEY of type SM2, owned.
using Sm2Key = std::unique_ptr<void, KeyFree>;

Sm2Key generate_key();
// PEM files of the private key. Both return false (with a message in *error) on failure.
bool save_key(const Sm2Key& key, const std::string& path, std::string* error);
Sm2Key load_key(const std::string& path, std::string* error);
certkit::PublicKey public_key(const Sm2Key& key);

// r || s (64 bytes) of an SM2 signature of message by key, with the user ID "1234567812345678".
bool sign(const Sm2Key& key, const uint8_t* message, size_t length, uint8_t* signature);
// Checks r || s against the public key, message and the same user ID.
bool verify(const certkit::PublicKey& key, const uint8_t* message, size_t length,
            const uint8_t* signature);

// A record with format byte 1 and the given serials and public key, signed by issuer_key.
certkit::CertRecord issue_record(const certkit::Serial& issuer_serial,
                                 const certkit::Serial& serial,
                                 const certkit::PublicKey& subject_key, const Sm2Key& issuer_key);

}  // namespace certissue
