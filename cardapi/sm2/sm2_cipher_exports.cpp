// SDF_ exports of SM2 encryption and decryption.
#include "cardapi/core/export_frame.h"
#include "cardapi/sm2/sm2_cipher.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// uiAlgID is forwarded but PCI_ExternalEncrypt_ECC does not read it. The lambda captures every
// parameter by reference, so the caller's pointers reach the PCI_ layer unchanged.
SDF_API unsigned int SDF_ExternalEncrypt_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                             ECCrefPublicKey* pucPublicKey, unsigned char* pucData,
                                             unsigned int uiDataLength, ECCCipher* pucEncData) {
  // The export's name and raw handle go to run_session_export, which hands the lambda a
  // SESSION_CONTEXT*.
  return cardapi::run_session_export("SDF_ExternalEncrypt_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExternalEncrypt_ECC(s, uiAlgID, pucPublicKey, pucData, uiDataLength,
                                            pucEncData);
  });
}

// uiAlgID is again unused below. The plaintext buffer pucData must hold the record's L bytes, and
// *puiDataLength receives L.
SDF_API unsigned int SDF_ExternalDecrypt_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                             ECCrefPrivateKey* pucPrivateKey,
                                             ECCCipher* pucEncData, unsigned char* pucData,
                                             unsigned int* puiDataLength) {
  return cardapi::run_session_export("SDF_ExternalDecrypt_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExternalDecrypt_ECC(s, uiAlgID, pucPrivateKey, pucEncData, pucData,
                                            puiDataLength);
  });
}

// uiKeyType selects which stored pair of uiKeyIndex decrypts. The session must hold the access
// right for that index.
SDF_API unsigned int SDF_InternalDecryptEx_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                               unsigned int uiKeyType, ECCCipher* pucEncData,
                                               unsigned char* pucData,
                                               unsigned int* puiDataLength) {
  return cardapi::run_session_export("SDF_InternalDecryptEx_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_InternalDecryptEx_ECC(s, uiKeyIndex, uiKeyType, pucEncData, pucData,
                                              puiDataLength);
  });
}

}  // extern "C"
