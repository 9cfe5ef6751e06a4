// Key pairs of the device in OpenSSL-independent form, and the bridges to OpenSSL keys that the
// command families need for their operations.
#pragma once

#include <openssl/evp.h>

#include "devsim/firmware/device_state.h"

namespace firmware {

bool generate_sm2(Sm2KeyPair* out);
bool generate_rsa(uint32_t bits, RsaKeyPair* out);

// New OpenSSL keys (the caller frees them with EVP_PKEY_free); nullptr when the numbers do not
// form a valid key. with_private false gives the public key only.
EVP_PKEY* sm2_to_pkey(const Sm2KeyPair& key, bool with_private);
EVP_PKEY* rsa_to_pkey(const RsaKeyPair& key, bool with_private);

}  // namespace firmware
