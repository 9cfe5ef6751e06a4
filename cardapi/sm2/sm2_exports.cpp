// SDF_ exports of SM2 key generation, signing and verification.
#include "cardapi/core/export_frame.h"
#include "cardapi/sm2/sm2.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// Every export here has the same shape: its name and handle go to run_session_export, and the
// lambda forwards all other arguments unchanged to the matching PCI_ function.
SDF_API unsigned int SDF_GenerateKeyPair_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                             unsigned int uiKeyBits,
                                             ECCrefPublicKey* pucPublicKey,
                                             ECCrefPrivateKey* pucPrivateKey) {
  return cardapi::run_session_export("SDF_GenerateKeyPair_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GenerateKeyPair_ECC(s, uiAlgID, uiKeyBits, pucPublicKey, pucPrivateKey);
  });
}

// uiISKIndex is forwarded as the index of a stored key used for the signature.
SDF_API unsigned int SDF_InternalSign_ECC(void* hSessionHandle, unsigned int uiISKIndex,
                                          unsigned char* pucData, unsigned int uiDataLength,
                                          ECCSignature* pucSignature) {
  return cardapi::run_session_export("SDF_InternalSign_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_InternalSign_ECC(s, uiISKIndex, pucData, uiDataLength, pucSignature);
  });
}

// The private key travels in the caller's structure, and uiAlgID is passed through as given.
SDF_API unsigned int SDF_ExternalSign_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                          ECCrefPrivateKey* pucPrivateKey, unsigned char* pucData,
                                          unsigned int uiDataLength, ECCSignature* pucSignature) {
  return cardapi::run_session_export("SDF_ExternalSign_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExternalSign_ECC(s, uiAlgID, pucPrivateKey, pucData, uiDataLength,
                                         pucSignature);
  });
}

// uiIPKIndex is forwarded as the index of a stored key used for verification.
SDF_API unsigned int SDF_InternalVerify_ECC(void* hSessionHandle, unsigned int uiIPKIndex,
                                            unsigned char* pucData, unsigned int uiDataLength,
                                            ECCSignature* pucSignature) {
  return cardapi::run_session_export("SDF_InternalVerify_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_InternalVerify_ECC(s, uiIPKIndex, pucData, uiDataLength, pucSignature);
  });
}

// The public key comes from the caller, and the input pointer and length reach
// PCI_ExternalVerify_ECC as given.
SDF_API unsigned int SDF_ExternalVerify_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                            ECCrefPublicKey* pucPublicKey,
                                            unsigned char* pucDataInput,
                                            unsigned int uiInputLength,
                                            ECCSignature* pucSignature) {
  return cardapi::run_session_export("SDF_ExternalVerify_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExternalVerify_ECC(s, uiAlgID, pucPublicKey, pucDataInput, uiInputLength,
                                           pucSignature);
  });
}

}  // extern "C"
