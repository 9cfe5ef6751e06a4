// SDF_ exports of key pair import, enveloped SM2 key pair import, and symmetric key import,
// export and information.
#include "cardapi/core/export_frame.h"
#include "cardapi/keys/key_import.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// Each export passes its own name and the handle to run_session_export. Its lambda captures the
// arguments by reference, hands them unchanged to the matching PCI_ call, and returns that call's
// code.
SDF_API unsigned int SDF_ImportKeyPair_Ex(void* hSessionHandle, unsigned int uiAlgID,
                                          unsigned int uiKeyIndex, unsigned int uiKeyType,
                                          RSArefPrivateKey* pucRSAPrivateKey,
                                          ECCrefPublicKey* pucECCPublicKey,
                                          ECCrefPrivateKey* pucECCPrivateKey) {
  return cardapi::run_session_export("SDF_ImportKeyPair_Ex", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // All three key pointers are forwarded as given; uiAlgID and uiKeyType are not looked at in
    // this layer.
    return cardapi::PCI_ImportKeyPair(s, uiAlgID, uiKeyIndex, uiKeyType, pucRSAPrivateKey,
                                      pucECCPublicKey, pucECCPrivateKey);
  });
}

// The exported symbol carries the S_ prefix, and the text given to run_session_export is that same
// name.
SDF_API unsigned int S_ImportEncKeyPair_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                            unsigned int uiSymmAlgID, ECCCipher* pucEncKey,
                                            unsigned char* pucEnvelopedKeyPair,
                                            unsigned int uiEnvelopedKeyPairLength,
                                            unsigned int uiImportFlag) {
  return cardapi::run_session_export("S_ImportEncKeyPair_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ImportEncKeyPair_ECC(s, uiKeyIndex, uiSymmAlgID, pucEncKey,
                                             pucEnvelopedKeyPair, uiEnvelopedKeyPairLength,
                                             uiImportFlag);
  });
}

SDF_API unsigned int SDF_ImportKey_Ex(void* hSessionHandle, unsigned int uiKeyIndex,
                                      unsigned int uiKeyCode, unsigned char* pucKey,
                                      unsigned int uiKeyLength, unsigned char* pucCompanion) {
  return cardapi::run_session_export("SDF_ImportKey_Ex", hSessionHandle, [&](SESSION_CONTEXT* s) {
    // The symmetric import command carries at most 32 key bytes and a 32-byte companion block.
    return cardapi::PCI_ImportSymmKey(s, uiKeyIndex, uiKeyCode, pucKey, uiKeyLength,
                                      pucCompanion);
  });
}

SDF_API unsigned int SDF_GetSymmKeyInfo(void* hSessionHandle, unsigned int uiKeyIndex,
                                        unsigned int* puiKeyCode, unsigned char* pucKey,
                                        unsigned int* puiKeyLength, unsigned char* pucCompanion) {
  return cardapi::run_session_export("SDF_GetSymmKeyInfo", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // pucKey receives 16 bytes and pucCompanion 32, and *puiKeyLength is set to 16.
    return cardapi::PCI_GetSymmKeyInfo(s, uiKeyIndex, puiKeyCode, pucKey, puiKeyLength,
                                       pucCompanion);
  });
}

SDF_API unsigned int SDF_ExportSymmKey_Ex(void* hSessionHandle, unsigned int uiKeyIndex,
                                          unsigned char* pucKey, unsigned int* puiKeyLength) {
  return cardapi::run_session_export("SDF_ExportSymmKey_Ex", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // pucKey needs room for 32 bytes, because the caller's buffer size is not passed on. A stored
    // key longer than that is refused and nothing is written.
    return cardapi::PCI_ExportSymmKey(s, uiKeyIndex, pucKey, puiKeyLength);
  });
}

}  // extern "C"
