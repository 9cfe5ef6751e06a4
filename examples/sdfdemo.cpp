// A small application of the SDF_ interface: device information, random numbers, an SM2
// signature made with a stored key and checked twice, and SM4 under a session key that the device
// wraps with its key-encryption key 1. Reads the bridge address like any cardapi
// application ("cardcfg.ini" beside the library, or CARDAPI_CONFIG).
#include <cstdio>
#include <cstring>
#include <string>

#include "examples/hex.h"
#include "sdf.h"

namespace {

// Zero is success; any other result prints the step's name with the code as eight hex digits and
// returns false, so callers chain checks with || and leave at the first failure.
bool check(const char* what, unsigned int rc) {
  if (rc == 0) return true;
  std::printf("%s failed: 0x%08x\n", what, rc);
  return false;
}

// A fresh SM4 session key, handed out wrapped under key-encryption key 1, encrypts and decrypts a
// message in CBC mode; importing the wrapped bytes again gives a handle of the same key.
bool sm4_under_session_key(void* session) {
  // Generation and import name the same index, so both sides use the same key-encryption key on
  // the wrapped bytes.
  const unsigned int kek_index = 1;
  unsigned char wrapped[16];
  unsigned int wrapped_len = 0;
  void* key = nullptr;
  if (!check("SDF_GenerateKeyWithKEK", SDF_GenerateKeyWithKEK(session, 128, SGD_SM4_ECB, kek_index,
                                                              wrapped, &wrapped_len, &key)))
    return false;
  std::printf("session key      wrapped under KEK %u: %s\n", kek_index, hex(wrapped, wrapped_len).c_str());

  // sizeof text is 64, four 16-byte blocks, so CBC needs no padding; the 62-character literal
  // leaves the last two bytes zero, and those are encrypted too.
  unsigned char text[64] = "Sixty-four bytes of SM4-CBC under a session key made by KEK 1.";
  unsigned char iv[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                          0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  // The starting IV is copied before encryption so decryption begins from the same IV, whatever
  // SDF_Encrypt does with iv through its non-const pointer.
  unsigned char iv_copy[16];
  std::memcpy(iv_copy, iv, sizeof iv);
  unsigned char cipher[64], plain[64];
  unsigned int cipher_len = sizeof cipher, plain_len = sizeof plain;
  if (!check("SDF_Encrypt", SDF_Encrypt(session, key, SGD_SM4_CBC, iv, text, sizeof text, cipher, &cipher_len)))
    return false;
  // Only the first 32 bytes, two blocks, of the cipher are shown.
  std::printf("SM4-CBC          %s...\n", hex(cipher, 32).c_str());

  // Decryption uses a second handle imported from the wrapped bytes, so a match shows that those
  // bytes carry the same key.
  void* imported = nullptr;
  if (!check("SDF_ImportKeyWithKEK",
             SDF_ImportKeyWithKEK(session, SGD_SM4_ECB, kek_index, wrapped, wrapped_len, &imported)) ||
      !check("SDF_Decrypt", SDF_Decrypt(session, imported, SGD_SM4_CBC, iv_copy, cipher, cipher_len,
                                        plain, &plain_len)))
    return false;
  // Both the returned length and every byte must match.
  const bool same = plain_len == sizeof text && std::memcmp(plain, text, sizeof text) == 0;
  // The precision stops at 63 characters, and %.*s also stops at the first zero byte, so the
  // printed text ends where the literal does.
  std::printf("decrypted        \"%.*s\" (%s, with the key imported from its wrapped bytes)\n",
              int(plain_len) - 1, reinterpret_cast<const char*>(plain), same ? "matches" : "DIFFERS");
  SDF_DestroyKey(session, imported);
  SDF_DestroyKey(session, key);
  return same;
}

}  // namespace

// The device is opened and then a session on it; every later call works through the session, and
// any failed step ends the program with 1.
int main() {
  void* device = nullptr;
  void* session = nullptr;
  if (!check("SDF_OpenDevice", SDF_OpenDevice(&device))) return 1;
  if (!check("SDF_OpenSession", SDF_OpenSession(device, &session))) return 1;

  // The issuer and device name are printed with precisions 40 and 16, so a field that fills its
  // array without a terminator still prints bounded; the serial is raw bytes, so it goes through
  // hex.
  DEVICEINFO info{};
  if (!check("SDF_GetDeviceInfo", SDF_GetDeviceInfo(session, &info))) return 1;
  std::printf("device information\n");
  std::printf("  issuer   %.40s\n", reinterpret_cast<const char*>(info.IssuerName));
  std::printf("  name     %.16s\n", reinterpret_cast<const char*>(info.DeviceName));
  std::printf("  serial   %s\n", hex(info.DeviceSerial, sizeof info.DeviceSerial).c_str());
  std::printf("  versions device %u, standard %u; buffer %u bytes\n", info.DeviceVersion,
              info.StandardVersion, info.BufferSize);

  unsigned char random[32];
  if (!check("SDF_GenerateRandom", SDF_GenerateRandom(session, sizeof random, random))) return 1;
  std::printf("32 random bytes  %s\n", hex(random, sizeof random).c_str());

  // Sign a message with the signing key of key index 1 and verify it.
  const unsigned int key_index = 1;
  // The length 8 passed below is the eight characters, without the terminator.
  unsigned char password[] = "k7305219";
  if (!check("SDF_GetPrivateKeyAccessRight",
             SDF_GetPrivateKeyAccessRight(session, key_index, password, 8)))
    return 1;
  ECCrefPublicKey pub{};
  if (!check("SDF_ExportSignPublicKey_ECC", SDF_ExportSignPublicKey_ECC(session, key_index, &pub)))
    return 1;
  // Prints bytes 32 to 63 of each coordinate array.
  std::printf("signing key %u    x %s\n                 y %s\n", key_index, hex(pub.x + 32, 32).c_str(),
              hex(pub.y + 32, 32).c_str());

  // HashInit is given the public key and the 16-character id (length without the terminator), so
  // the digest includes Z; the message length drops its terminator too.
  unsigned char id[] = "1234567812345678";
  unsigned char message[] = "The quick brown fox jumps over the lazy dog";
  unsigned char digest[32];
  unsigned int digest_len = sizeof digest;
  if (!check("SDF_HashInit", SDF_HashInit(session, SGD_SM3, &pub, id, 16)) ||
      !check("SDF_HashUpdate", SDF_HashUpdate(session, message, sizeof message - 1)) ||
      !check("SDF_HashFinal", SDF_HashFinal(session, digest, &digest_len)))
    return 1;
  std::printf("message          \"%s\"\n", message);
  std::printf("SM3 with Z       %s\n", hex(digest, digest_len).c_str());

  ECCSignature sig{};
  // Signing with the stored key comes after the access right for key_index was obtained above.
  if (!check("SDF_InternalSign_ECC", SDF_InternalSign_ECC(session, key_index, digest, 32, &sig))) return 1;
  std::printf("signature        r %s\n                 s %s\n", hex(sig.r + 32, 32).c_str(),
              hex(sig.s + 32, 32).c_str());
  // The signature must verify both inside the device with the stored key and against the exported
  // public key.
  if (!check("SDF_InternalVerify_ECC", SDF_InternalVerify_ECC(session, key_index, digest, 32, &sig)) ||
      !check("SDF_ExternalVerify_ECC", SDF_ExternalVerify_ECC(session, SGD_SM2_1, &pub, digest, 32, &sig)))
    return 1;
  std::printf("verified         with the stored key and with the exported public key\n");
  // Flipping the lowest bit of the first digest byte should make verification fail; the code is
  // kept for the check after the release.
  digest[0] ^= 1;
  unsigned int rc = SDF_ExternalVerify_ECC(session, SGD_SM2_1, &pub, digest, 32, &sig);
  std::printf("altered digest   verification answers 0x%08x\n", rc);

  // Released before rc is judged, so the right is given up whether the altered digest verified or
  // not.
  SDF_ReleasePrivateKeyAccessRight(session, key_index);
  // An altered digest that verifies (rc 0) counts as failure, and the SM4 part runs only after it
  // was refused.
  if (rc == 0 || !sm4_under_session_key(session)) return 1;
  // The session is closed before the device that owns it.
  SDF_CloseSession(session);
  SDF_CloseDevice(device);
  return 0;
}
