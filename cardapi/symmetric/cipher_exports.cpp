// SDF_ exports of the block ciphers and the MAC.
#include "cardapi/core/export_frame.h"
#include "cardapi/symmetric/cipher.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// Hands run_session_export the export's name and a lambda; the lambda passes every argument
// unchanged to PCI_Encrypt, and its code comes back as the export's result.
SDF_API unsigned int SDF_Encrypt(void* hSessionHandle, void* hKeyHandle, unsigned int uiAlgID,
                                 unsigned char* pucIV, unsigned char* pucData,
                                 unsigned int uiDataLength, unsigned char* pucEncData,
                                 unsigned int* puiEncDataLength) {
  return cardapi::run_session_export("SDF_Encrypt", hSessionHandle, [&](SESSION_CONTEXT* s) {
    // The key handle goes through untouched; PCI_Encrypt is the one that resolves it.
    return cardapi::PCI_Encrypt(s, hKeyHandle, uiAlgID, pucIV, pucData, uiDataLength, pucEncData,
                                puiEncDataLength);
  });
}

// The ciphertext buffer is the input and pucData the output, in the same order PCI_Decrypt takes
// them.
SDF_API unsigned int SDF_Decrypt(void* hSessionHandle, void* hKeyHandle, unsigned int uiAlgID,
                                 unsigned char* pucIV, unsigned char* pucEncData,
                                 unsigned int uiEncDataLength, unsigned char* pucData,
                                 unsigned int* puiDataLength) {
  return cardapi::run_session_export("SDF_Decrypt", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_Decrypt(s, hKeyHandle, uiAlgID, pucIV, pucEncData, uiEncDataLength,
                                pucData, puiDataLength);
  });
}

// Follows the same pattern, with the MAC and its length as the outputs passed to PCI_CalculateMAC.
SDF_API unsigned int SDF_CalculateMAC(void* hSessionHandle, void* hKeyHandle, unsigned int uiAlgID,
                                      unsigned char* pucIV, unsigned char* pucData,
                                      unsigned int uiDataLength, unsigned char* pucMAC,
                                      unsigned int* puiMACLength) {
  return cardapi::run_session_export("SDF_CalculateMAC", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_CalculateMAC(s, hKeyHandle, uiAlgID, pucIV, pucData, uiDataLength, pucMAC,
                                     puiMACLength);
  });
}

}  // extern "C"
