// SDF_ exports of the RSA session keys and the RSA envelope exchange.
#include "cardapi/core/export_frame.h"
#include "cardapi/keys/rsa_envelope.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// SDF_ entry for a session key under an internal RSA key. The session handle and this export's own
// name go to run_session_export, and its callback forwards the remaining arguments unchanged and
// in the same order to PCI_GenerateKeyWithIPK_RSA. Whatever run_session_export returns is returned
// to the caller as is.
SDF_API unsigned int SDF_GenerateKeyWithIPK_RSA(void* hSessionHandle, unsigned int uiIPKIndex,
                                                unsigned int uiKeyBits, unsigned char* pucKey,
                                                unsigned int* puiKeyLength, void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateKeyWithIPK_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // The lambda captures by reference, so pucKey, puiKeyLength and phKeyHandle are the caller's
    // own buffers, and the PCI_ call writes into them directly.
    return cardapi::PCI_GenerateKeyWithIPK_RSA(s, uiIPKIndex, uiKeyBits, pucKey, puiKeyLength,
                                               phKeyHandle);
  });
}

// Same forwarding pattern for a caller-supplied public key. The non-const RSArefPublicKey pointer
// is handed on as a pointer to const, and there is no key index.
SDF_API unsigned int SDF_GenerateKeyWithEPK_RSA(void* hSessionHandle, unsigned int uiKeyBits,
                                                RSArefPublicKey* pucPublicKey,
                                                unsigned char* pucKey, unsigned int* puiKeyLength,
                                                void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateKeyWithEPK_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GenerateKeyWithEPK_RSA(s, uiKeyBits, pucPublicKey, pucKey, puiKeyLength,
                                               phKeyHandle);
  });
}

// uiKeyLength goes by value as the count of bytes at pucKey, and uiISKIndex names the internal key
// that PCI_ImportKeyWithISK_RSA uses.
SDF_API unsigned int SDF_ImportKeyWithISK_RSA(void* hSessionHandle, unsigned int uiISKIndex,
                                              unsigned char* pucKey, unsigned int uiKeyLength,
                                              void** phKeyHandle) {
  return cardapi::run_session_export("SDF_ImportKeyWithISK_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ImportKeyWithISK_RSA(s, uiISKIndex, pucKey, uiKeyLength, phKeyHandle);
  });
}

// Forwards the internal key index, the external public key and both envelope buffers. pucDEInput
// and uiDELength describe the input, while pucDEOutput and puiDELength are the caller's output
// buffer and length, written by the PCI_ layer.
SDF_API unsigned int SDF_ExchangeDigitEnvelopeBaseOnRSA(void* hSessionHandle,
                                                        unsigned int uiKeyIndex,
                                                        RSArefPublicKey* pucPublicKey,
                                                        unsigned char* pucDEInput,
                                                        unsigned int uiDELength,
                                                        unsigned char* pucDEOutput,
                                                        unsigned int* puiDELength) {
  return cardapi::run_session_export("SDF_ExchangeDigitEnvelopeBaseOnRSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExchangeDigitEnvelopeBaseOnRSA(s, uiKeyIndex, pucPublicKey, pucDEInput,
                                                       uiDELength, pucDEOutput, puiDELength);
  });
}

}  // extern "C"
