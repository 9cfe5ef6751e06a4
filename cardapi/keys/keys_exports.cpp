// SDF_ exports of the private-key access right and of public key export.
#include "cardapi/core/export_frame.h"
#include "cardapi/keys/keys.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// The lambda captures every argument by reference and is called with a SESSION_CONTEXT pointer;
// whatever code run_session_export returns is this export's result. The password pointer and
// length reach PCI_GetPrivateKeyAccessRight unchanged.
SDF_API unsigned int SDF_GetPrivateKeyAccessRight(void* hSessionHandle, unsigned int uiKeyIndex,
                                                  unsigned char* pucPassword,
                                                  unsigned int uiPwdLength) {
  // The quoted text is the export's own name, passed along with the handle. Every export in this
  // block has this same shape.
  return cardapi::run_session_export("SDF_GetPrivateKeyAccessRight", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GetPrivateKeyAccessRight(s, uiKeyIndex, pucPassword, uiPwdLength);
  });
}

// Differs from the plain form only in uiQualifier, which is passed to
// PCI_GetPrivateKeyAccessRight_Ex between the key index and the password.
SDF_API unsigned int SDF_GetPrivateKeyAccessRight_Ex(void* hSessionHandle, unsigned int uiKeyIndex,
                                                     unsigned int uiQualifier,
                                                     unsigned char* pucPassword,
                                                     unsigned int uiPwdLength) {
  return cardapi::run_session_export("SDF_GetPrivateKeyAccessRight_Ex", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GetPrivateKeyAccessRight_Ex(s, uiKeyIndex, uiQualifier, pucPassword,
                                                    uiPwdLength);
  });
}

// The second parameter is unnamed and never read, because PCI_ReleasePrivateKeyAccessRight takes
// only the session. The key index the caller passes has no effect on what is released here.
SDF_API unsigned int SDF_ReleasePrivateKeyAccessRight(void* hSessionHandle, unsigned int) {
  return cardapi::run_session_export("SDF_ReleasePrivateKeyAccessRight", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ReleasePrivateKeyAccessRight(s);
  });
}

// All four public key exports go through the one PCI_ExportPublicKey entry point. Only the
// PublicKeyExport selector and the record type behind pucPublicKey differ between them.
SDF_API unsigned int SDF_ExportSignPublicKey_RSA(void* hSessionHandle, unsigned int uiKeyIndex,
                                                 RSArefPublicKey* pucPublicKey) {
  return cardapi::run_session_export("SDF_ExportSignPublicKey_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExportPublicKey(s, cardapi::PublicKeyExport::kSignRsa, uiKeyIndex,
                                        pucPublicKey);
  });
}

// The selector is kEncRsa instead of kSignRsa; the output record is again an RSArefPublicKey.
SDF_API unsigned int SDF_ExportEncPublicKey_RSA(void* hSessionHandle, unsigned int uiKeyIndex,
                                                RSArefPublicKey* pucPublicKey) {
  return cardapi::run_session_export("SDF_ExportEncPublicKey_RSA", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExportPublicKey(s, cardapi::PublicKeyExport::kEncRsa, uiKeyIndex,
                                        pucPublicKey);
  });
}

// The ECC exports fill an ECCrefPublicKey; kSignEcc picks the signing variant and kEncEcc below
// the encryption one.
SDF_API unsigned int SDF_ExportSignPublicKey_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                                 ECCrefPublicKey* pucPublicKey) {
  return cardapi::run_session_export("SDF_ExportSignPublicKey_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExportPublicKey(s, cardapi::PublicKeyExport::kSignEcc, uiKeyIndex,
                                        pucPublicKey);
  });
}

SDF_API unsigned int SDF_ExportEncPublicKey_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                                ECCrefPublicKey* pucPublicKey) {
  return cardapi::run_session_export("SDF_ExportEncPublicKey_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExportPublicKey(s, cardapi::PublicKeyExport::kEncEcc, uiKeyIndex,
                                        pucPublicKey);
  });
}

}  // extern "C"
