// SDF_ exports of the session keys: generate under a KEK or a key handle, import wrapped or plain,
// destroy.
#include "cardapi/core/export_frame.h"
#include "cardapi/symmetric/session_key.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// uiKeyBits, uiAlgID and uiKEKIndex pass to the PCI_ layer unchanged. pucKey receives the wrapped
// key and puiKeyLength its length. phKeyHandle receives the new handle, which stays set even when
// the wrap fails, so the caller must destroy it then.
SDF_API unsigned int SDF_GenerateKeyWithKEK(void* hSessionHandle, unsigned int uiKeyBits,
                                            unsigned int uiAlgID, unsigned int uiKEKIndex,
                                            unsigned char* pucKey, unsigned int* puiKeyLength,
                                            void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateKeyWithKEK", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GenerateKeyWithKEK(s, uiKeyBits, uiAlgID, uiKEKIndex, pucKey,
                                           puiKeyLength, phKeyHandle);
  });
}

// The flow is the same as SDF_GenerateKeyWithKEK, except that the new key is wrapped under the
// existing key handle hWrapKeyHandle instead of a device key index.
SDF_API unsigned int SDF_GenerateKeyWithSK(void* hSessionHandle, unsigned int uiKeyBits,
                                           unsigned int uiAlgID, void* hWrapKeyHandle,
                                           unsigned char* pucKey, unsigned int* puiKeyLength,
                                           void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateKeyWithSK", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GenerateKeyWithSK(s, uiKeyBits, uiAlgID, hWrapKeyHandle, pucKey,
                                          puiKeyLength, phKeyHandle);
  });
}

// uiKeyLength must be 16 for the PCI_ layer to accept it, and the unwrapped key must also come
// back as 16 bytes. It then becomes a new handle in phKeyHandle.
SDF_API unsigned int SDF_ImportKeyWithKEK(void* hSessionHandle, unsigned int uiAlgID,
                                          unsigned int uiKEKIndex, unsigned char* pucKey,
                                          unsigned int uiKeyLength, void** phKeyHandle) {
  return cardapi::run_session_export("SDF_ImportKeyWithKEK", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ImportKeyWithKEK(s, uiAlgID, uiKEKIndex, pucKey, uiKeyLength, phKeyHandle);
  });
}

// hWrapKeyHandle both decrypts pucKey and, through its low 32 bits, labels the wrong-length log
// line.
SDF_API unsigned int SDF_ImportKeyWithSK(void* hSessionHandle, unsigned int uiAlgID,
                                         void* hWrapKeyHandle, unsigned char* pucKey,
                                         unsigned int uiKeyLength, void** phKeyHandle) {
  return cardapi::run_session_export("SDF_ImportKeyWithSK", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ImportKeyWithSK(s, uiAlgID, hWrapKeyHandle, pucKey, uiKeyLength,
                                        phKeyHandle);
  });
}

// Plain key bytes of 8 or 16 become a handle directly, with nothing sent to the device.
SDF_API unsigned int SDF_ImportKey(void* hSessionHandle, unsigned char* pucKey,
                                   unsigned int uiKeyLength, void** phKeyHandle) {
  return cardapi::run_session_export("SDF_ImportKey", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ImportKey(s, pucKey, uiKeyLength, phKeyHandle);
  });
}

// This returns 0 for any handle on a usable session, so success does not show that the handle was
// live.
SDF_API unsigned int SDF_DestroyKey(void* hSessionHandle, void* hKeyHandle) {
  return cardapi::run_session_export("SDF_DestroyKey", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_DestroyKey(s, hKeyHandle);
  });
}

}  // extern "C"
