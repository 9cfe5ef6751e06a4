// SDF_ exports of ZUC.
#include "cardapi/core/export_frame.h"
#include "cardapi/symmetric/zuc.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// Each export passes its arguments unchanged to the PCI_ function of the same name, inside
// run_session_export, which gives the lambda the SESSION_CONTEXT for hSessionHandle and returns
// the lambda's result as the export's status.
SDF_API unsigned int SDF_ZucInit(void* hSessionHandle, unsigned int uiAlgID, void* hKeyHandle,
                                 unsigned char* pucIV, unsigned char* pucData,
                                 unsigned int uiDataLength, unsigned char* pucOutData) {
  // The string is the export's own name, handed to the shared frame together with the session
  // handle.
  return cardapi::run_session_export("SDF_ZucInit", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ZucInit(s, uiAlgID, hKeyHandle, pucIV, pucData, uiDataLength, pucOutData);
  });
}

SDF_API unsigned int SDF_ZucUpdate(void* hSessionHandle, unsigned char* pucData,
                                   unsigned int uiDataLength, unsigned char* pucOutData) {
  // Only the data, its length and the output buffer go through; the algorithm, key and IV were
  // given to SDF_ZucInit.
  return cardapi::run_session_export("SDF_ZucUpdate", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ZucUpdate(s, pucData, uiDataLength, pucOutData);
  });
}

SDF_API unsigned int SDF_ZucFinal(void* hSessionHandle) {
  // Carries no data and no output, only the session.
  return cardapi::run_session_export("SDF_ZucFinal", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) { return cardapi::PCI_ZucFinal(s); });
}

}  // extern "C"
