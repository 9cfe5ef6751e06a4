// pubkey INDEX [--enc] [--rsa]: a public key of the device in PEM, as OpenSSL reads it.
#include <string>

#include "cardapi/include/sdf.h"
#include "cardtool/commands.h"
#include "cardtool/key_codec.h"
#include "cardtool/session.h"

namespace cardtool {

int run_pubkey(const Args& args) {
  uint32_t index = 0;
  if (args.positional.size() != 1 || !parse_number(args.positional[0], &index))
    return fail_usage("pubkey", "expected a key index");
  // By default the signing key is exported as SM2; --enc picks the encryption key and --rsa the
  // RSA key.
  const bool enc = args.has("--enc");
  CardSession card;
  std::string step;
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("pubkey", step, rc);
  // Names the key in failure messages, e.g. "signing key of key index 3".
  const std::string what = std::string(enc ? "encryption" : "signing") + " key of key index " +
                           std::to_string(index);
  // The exported key is first turned into DER, then wrapped as PEM with the label "PUBLIC KEY".
  Bytes der_bytes;
  if (args.has("--rsa")) {
    RSArefPublicKey key{};
    const uint32_t rc = enc ? SDF_ExportEncPublicKey_RSA(card.handle(), index, &key)
                            : SDF_ExportSignPublicKey_RSA(card.handle(), index, &key);
    if (rc != SDR_OK) return fail_code("pubkey", "exporting the RSA " + what, rc);
    der_bytes = rsa_public_key_der(key);
  } else {
    ECCrefPublicKey key{};
    const uint32_t rc = enc ? SDF_ExportEncPublicKey_ECC(card.handle(), index, &key)
                            : SDF_ExportSignPublicKey_ECC(card.handle(), index, &key);
    if (rc != SDR_OK) return fail_code("pubkey", "exporting the SM2 " + what, rc);
    der_bytes = sm2_public_key_der(key);
  }
  std::string error;
  // PEM is text, so it may go to a terminal.
  return Output(args).write(pem_encode("PUBLIC KEY", der_bytes), false, &error)
             ? kExitOk
             : fail_text("pubkey", error);
}

}  // namespace cardtool
