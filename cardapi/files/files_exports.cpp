// SDF_CreateFile, SDF_ReadFile, SDF_WriteFile, SDF_DeleteFile, SDF_ExportCert_Ex.
#include "cardapi/core/export_frame.h"
#include "cardapi/files/files.h"
#include "sdf.h"

using cardapi::run_session_export;
using cardapi::SESSION_CONTEXT;

unsigned int SDF_CreateFile(void* hSessionHandle, unsigned char* pucFileName,
                            unsigned int uiNameLen, unsigned int uiFileSize) {
  // The lambda captures the arguments by reference and hands the SESSION_CONTEXT given by
  // run_session_export to the PCI_ layer unchanged. Its return code is what run_session_export
  // receives.
  return run_session_export("SDF_CreateFile", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_CreateFile(s, pucFileName, uiNameLen, uiFileSize);
  });
}

unsigned int SDF_ReadFile(void* hSessionHandle, unsigned char* pucFileName, unsigned int uiNameLen,
                          unsigned int uiOffset, unsigned int* puiReadLength,
                          unsigned char* pucBuffer) {
  // puiReadLength is passed through as an in/out pointer. It carries the requested length in and
  // the number of bytes returned out, and on SDR_FILE_READ_LEN it also holds the length the device
  // reported.
  return run_session_export("SDF_ReadFile", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ReadFile(s, pucFileName, uiNameLen, uiOffset, puiReadLength, pucBuffer);
  });
}

unsigned int SDF_WriteFile(void* hSessionHandle, unsigned char* pucFileName,
                           unsigned int uiNameLen, unsigned int uiOffset,
                           unsigned int uiWriteLength, unsigned char* pucBuffer) {
  // uiWriteLength goes by value, so the caller gets no length back. Offset plus length above 4096,
  // or a length above 1896, is refused before anything is sent.
  return run_session_export("SDF_WriteFile", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_WriteFile(s, pucFileName, uiNameLen, uiOffset, uiWriteLength, pucBuffer);
  });
}

unsigned int SDF_DeleteFile(void* hSessionHandle, unsigned char* pucFileName,
                            unsigned int uiNameLen) {
  return run_session_export("SDF_DeleteFile", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_DeleteFile(s, pucFileName, uiNameLen);
  });
}

unsigned int SDF_ExportCert_Ex(void* hSessionHandle, unsigned int uiValue1, unsigned int uiValue2,
                               unsigned int uiValue3, unsigned char* pucCert,
                               unsigned int* puiCertLength) {
  // *puiCertLength must be at least 4096 on entry, and on success it becomes the certificate's
  // length.
  return run_session_export("SDF_ExportCert_Ex", hSessionHandle, [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExportCert_Ex(s, uiValue1, uiValue2, uiValue3, pucCert, puiCertLength);
  });
}
