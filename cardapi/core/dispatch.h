// The dispatch roles between the PCI_ functions and the pci_ functions. A role calls the operation
// it is given with the given arguments and returns its result unchanged: no checks, no logging, no
// state. They exist so that a PCI_ function names the role in its failure line, e.g.
//   rc = crypto_gen_random(pci_gen_random, session, length, out);
//   if (rc != 0) client_log(kLogError, "PCI_... [crypto_gen_random] ... ret = 0x%08x.", rc);
#pragma once

#include <cstdint>
#include <utility>

namespace cardapi {

// The one dispatch routine behind every role, whatever the number of arguments.
template <class Op, class... Args>
inline uint32_t crypto_dispatch(Op&& op, Args&&... args) {
  return static_cast<uint32_t>(std::forward<Op>(op)(std::forward<Args>(args)...));
}

#define CARDAPI_DISPATCH_ROLE(role)                                      \
  template <class Op, class... Args>                                     \
  inline uint32_t role(Op&& op, Args&&... args) {                        \
    return crypto_dispatch(std::forward<Op>(op), std::forward<Args>(args)...); \
  }

CARDAPI_DISPATCH_ROLE(crypto_get_deviceinfo)
CARDAPI_DISPATCH_ROLE(crypto_gen_random)
CARDAPI_DISPATCH_ROLE(crypto_hash_init)
CARDAPI_DISPATCH_ROLE(crypto_hash_update)
CARDAPI_DISPATCH_ROLE(crypto_hash_final)
CARDAPI_DISPATCH_ROLE(crypto_encrypt)
CARDAPI_DISPATCH_ROLE(crypto_decrypt)
CARDAPI_DISPATCH_ROLE(crypto_zuc_init)
CARDAPI_DISPATCH_ROLE(crypto_zuc_update)
CARDAPI_DISPATCH_ROLE(crypto_zuc_final)
CARDAPI_DISPATCH_ROLE(crypto_pri_login)
CARDAPI_DISPATCH_ROLE(crypto_get_public_key)
CARDAPI_DISPATCH_ROLE(crypto_gen_rsa_key)
CARDAPI_DISPATCH_ROLE(crypto_rsa_public_opr)
CARDAPI_DISPATCH_ROLE(crypto_rsa_private_opr)
CARDAPI_DISPATCH_ROLE(crypto_import_symmkey)
CARDAPI_DISPATCH_ROLE(crypto_export_symmkey)
CARDAPI_DISPATCH_ROLE(crypto_gen_sm2_key)
CARDAPI_DISPATCH_ROLE(crypto_sm2_sign)
CARDAPI_DISPATCH_ROLE(crypto_sm2_verify)
CARDAPI_DISPATCH_ROLE(crypto_sm2_encrypt)
CARDAPI_DISPATCH_ROLE(crypto_sm2_decrypt)
CARDAPI_DISPATCH_ROLE(crypto_agreement_sm2)
CARDAPI_DISPATCH_ROLE(crypto_read_file)
CARDAPI_DISPATCH_ROLE(crypto_write_file)
CARDAPI_DISPATCH_ROLE(crypto_delete_file)

#undef CARDAPI_DISPATCH_ROLE

}  // namespace cardapi
