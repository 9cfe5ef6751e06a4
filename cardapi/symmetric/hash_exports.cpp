// SDF_ exports of the hash.
#include "cardapi/core/export_frame.h"
#include "cardapi/symmetric/hash.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// Each hash export passes run_session_export its own name, the raw session handle and a lambda.
// The lambda is given a SESSION_CONTEXT pointer and forwards the C arguments unchanged to the
// matching PCI_ function, whose return code it returns.
SDF_API unsigned int SDF_HashInit(void* hSessionHandle, unsigned int uiAlgID,
                                  ECCrefPublicKey* pucPublicKey, unsigned char* pucID,
                                  unsigned int uiIDLength) {
  return cardapi::run_session_export("SDF_HashInit", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_HashInit(s, uiAlgID, pucPublicKey, pucID, uiIDLength);
  });
}

SDF_API unsigned int SDF_HashUpdate(void* hSessionHandle, unsigned char* pucData,
                                    unsigned int uiDataLength) {
  return cardapi::run_session_export("SDF_HashUpdate", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_HashUpdate(s, pucData, uiDataLength);
  });
}

// PCI_HashFinal writes the digest into pucHash and its length through puiHashLength; the export
// adds no length check of its own.
SDF_API unsigned int SDF_HashFinal(void* hSessionHandle, unsigned char* pucHash,
                                   unsigned int* puiHashLength) {
  return cardapi::run_session_export("SDF_HashFinal", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_HashFinal(s, pucHash, puiHashLength);
  });
}

}  // extern "C"
