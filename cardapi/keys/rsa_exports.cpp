// SDF_ exports of RSA key generation and the raw key operations.
#include "cardapi/core/export_frame.h"
#include "cardapi/keys/rsa.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// SDF_ entry for RSA key pair generation. run_session_export gets the export's name and the
// session handle, and its callback passes uiKeyBits and the two caller-owned key records to
// PCI_GenerateKeyPair_RSA.
SDF_API unsigned int SDF_GenerateKeyPair_RSA(void* hSessionHandle, unsigned int uiKeyBits,
                                             RSArefPublicKey* pucPublicKey,
                                             RSArefPrivateKey* pucPrivateKey) {
  return cardapi::run_session_export("SDF_GenerateKeyPair_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // The records are captured by reference, so the PCI_ function fills the caller's structures
    // directly.
    return cardapi::PCI_GenerateKeyPair_RSA(s, uiKeyBits, pucPublicKey, pucPrivateKey);
  });
}

// External public-key operation: the key comes from the caller as an RSArefPublicKey record rather
// than from a device slot. The input and output buffers and the output length pointer pass through
// unchanged.
SDF_API unsigned int SDF_ExternalPublicKeyOperation_RSA(void* hSessionHandle,
                                                        RSArefPublicKey* pucPublicKey,
                                                        unsigned char* pucDataInput,
                                                        unsigned int uiInputLength,
                                                        unsigned char* pucDataOutput,
                                                        unsigned int* puiOutputLength) {
  return cardapi::run_session_export("SDF_ExternalPublicKeyOperation_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // The arguments keep the SDF_ order, and each unsigned int maps to the uint32_t parameter of
    // the PCI_ function.
    return cardapi::PCI_ExternalPublicKeyOperation_RSA(s, pucPublicKey, pucDataInput,
                                                       uiInputLength, pucDataOutput,
                                                       puiOutputLength);
  });
}

// External private-key operation. The caller supplies the whole RSArefPrivateKey record, and the
// data arguments follow the same pattern as the public-key export above.
SDF_API unsigned int SDF_ExternalPrivateKeyOperation_RSA(void* hSessionHandle,
                                                         RSArefPrivateKey* pucPrivateKey,
                                                         unsigned char* pucDataInput,
                                                         unsigned int uiInputLength,
                                                         unsigned char* pucDataOutput,
                                                         unsigned int* puiOutputLength) {
  return cardapi::run_session_export("SDF_ExternalPrivateKeyOperation_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExternalPrivateKeyOperation_RSA(s, pucPrivateKey, pucDataInput,
                                                        uiInputLength, pucDataOutput,
                                                        puiOutputLength);
  });
}

// Internal variant: instead of a key record, uiKeyIndex selects a key held by the device. The data
// and output arguments are forwarded as they are.
SDF_API unsigned int SDF_InternalPublicKeyOperation_RSA(void* hSessionHandle,
                                                        unsigned int uiKeyIndex,
                                                        unsigned char* pucDataInput,
                                                        unsigned int uiInputLength,
                                                        unsigned char* pucDataOutput,
                                                        unsigned int* puiOutputLength) {
  // The export's name string is passed separately from the callback, so each SDF_ wrapper
  // identifies itself to run_session_export.
  return cardapi::run_session_export("SDF_InternalPublicKeyOperation_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_InternalPublicKeyOperation_RSA(s, uiKeyIndex, pucDataInput, uiInputLength,
                                                       pucDataOutput, puiOutputLength);
  });
}

// Internal private-key operation, selected by uiKeyIndex. Like every wrapper in this block, it
// adds no checks of its own before the callback runs.
SDF_API unsigned int SDF_InternalPrivateKeyOperation_RSA(void* hSessionHandle,
                                                         unsigned int uiKeyIndex,
                                                         unsigned char* pucDataInput,
                                                         unsigned int uiInputLength,
                                                         unsigned char* pucDataOutput,
                                                         unsigned int* puiOutputLength) {
  // The result of run_session_export is the only value returned to the SDF_ caller.
  return cardapi::run_session_export("SDF_InternalPrivateKeyOperation_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_InternalPrivateKeyOperation_RSA(s, uiKeyIndex, pucDataInput,
                                                        uiInputLength, pucDataOutput,
                                                        puiOutputLength);
  });
}

}  // extern "C"
