// SDF_GetDeviceInfo, SDF_GenerateRandom.
#include "cardapi/core/export_frame.h"
#include "cardapi/core/info.h"
#include "sdf.h"

using cardapi::run_session_export;
using cardapi::SESSION_CONTEXT;

// The lambda runs under run_session_export with the resolved session record, and its PCI_ return
// code becomes the export's result.
unsigned int SDF_GetDeviceInfo(void* hSessionHandle, DEVICEINFO* pstDeviceInfo) {
  return run_session_export("SDF_GetDeviceInfo", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GetDeviceInfo(s, pstDeviceInfo);
  });
}

unsigned int SDF_GenerateRandom(void* hSessionHandle, unsigned int uiLength,
                                unsigned char* pucRandom) {
  return run_session_export("SDF_GenerateRandom", hSessionHandle, [&](SESSION_CONTEXT* s) {
    // Length and buffer reach PCI_GenerateRandom unchecked; it checks them there.
    return cardapi::PCI_GenerateRandom(s, uiLength, pucRandom);
  });
}
