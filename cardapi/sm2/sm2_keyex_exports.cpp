// SDF_ exports of SM2 session keys, envelopes and key agreement.
#include "cardapi/core/export_frame.h"
#include "cardapi/sm2/sm2_keyex.h"
#include "sdf.h"

using cardapi::SESSION_CONTEXT;

extern "C" {

// Seals 16 device-random bytes under the encryption key pair of uiIPKIndex and hands out a session
// key handle for the same bytes. uiKeyBits must be exactly 128 and pucKey and phKeyHandle present,
// else SDR_INARGERR. The handle is issued only after the cipher is written, so a failed random or
// encryption step leaves *phKeyHandle unset, and the plain key bytes are wiped on every path.
SDF_API unsigned int SDF_GenerateKeyWithIPK_ECC(void* hSessionHandle, unsigned int uiIPKIndex,
                                                unsigned int uiKeyBits, ECCCipher* pucKey,
                                                void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateKeyWithIPK_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GenerateKeyWithIPK_ECC(s, uiIPKIndex, uiKeyBits, pucKey, phKeyHandle);
  });
}

// uiAlgID is passed on but never read by PCI_GenerateKeyWithEPK_ECC. The key is sealed under
// pucPublicKey with key index 0; a null public key names neither a key nor a slot and is left for
// the command builder to refuse.
SDF_API unsigned int SDF_GenerateKeyWithEPK_ECC(void* hSessionHandle, unsigned int uiKeyBits,
                                                unsigned int uiAlgID,
                                                ECCrefPublicKey* pucPublicKey, ECCCipher* pucKey,
                                                void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateKeyWithEPK_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GenerateKeyWithEPK_ECC(s, uiKeyBits, uiAlgID, pucPublicKey, pucKey,
                                               phKeyHandle);
  });
}

// Refuses with SDR_NO_ACCESS_RIGHT unless the session holds the right to uiISKIndex, then opens
// pucKey with that index's exchange key pair. Only a 16-byte plaintext is accepted: any other
// length gives SDR_KEYLENERR and no handle.
SDF_API unsigned int SDF_ImportKeyWithISK_ECC(void* hSessionHandle, unsigned int uiISKIndex,
                                              ECCCipher* pucKey, void** phKeyHandle) {
  return cardapi::run_session_export("SDF_ImportKeyWithISK_ECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ImportKeyWithISK_ECC(s, uiISKIndex, pucKey, phKeyHandle);
  });
}

// Opens pucEncDataIn with the exchange key pair of uiKeyIndex and seals the same bytes, at their
// decrypted length, under pucPublicKey into pucEncDataOut. uiAlgID is not read and no access right
// is checked, so any index the device can decrypt with will do.
SDF_API unsigned int SDF_ExchangeDigitEnvelopeBaseOnECC(void* hSessionHandle,
                                                        unsigned int uiKeyIndex,
                                                        unsigned int uiAlgID,
                                                        ECCrefPublicKey* pucPublicKey,
                                                        ECCCipher* pucEncDataIn,
                                                        ECCCipher* pucEncDataOut) {
  return cardapi::run_session_export("SDF_ExchangeDigitEnvelopeBaseOnECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_ExchangeDigitEnvelopeBaseOnECC(s, uiKeyIndex, uiAlgID, pucPublicKey,
                                                       pucEncDataIn, pucEncDataOut);
  });
}

// Sponsor's first call. It hands out a handle to an agreement context that holds the temporary key
// pair, the sponsor ID and key_length = uiKeyBits / 8 (128 bits gives 16 bytes; at most 128 bits).
// The handle must go to SDF_GenerateKeyWithECC in the same session, because a handle from another
// session is refused as foreign.
SDF_API unsigned int SDF_GenerateAgreementDataWithECC(void* hSessionHandle,
                                                      unsigned int uiISKIndex,
                                                      unsigned int uiKeyBits,
                                                      unsigned char* pucSponsorID,
                                                      unsigned int uiSponsorIDLength,
                                                      ECCrefPublicKey* pucSponsorPublicKey,
                                                      ECCrefPublicKey* pucSponsorTmpPublicKey,
                                                      void** phAgreementHandle) {
  return cardapi::run_session_export("SDF_GenerateAgreementDataWithECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    return cardapi::PCI_GenerateAgreementDataWithECC(s, uiISKIndex, uiKeyBits, pucSponsorID,
                                                     uiSponsorIDLength, pucSponsorPublicKey,
                                                     pucSponsorTmpPublicKey, phAgreementHandle);
  });
}

SDF_API unsigned int SDF_GenerateKeyWithECC(void* hSessionHandle, unsigned char* pucResponseID,
                                            unsigned int uiResponseIDLength,
                                            ECCrefPublicKey* pucResponsePublicKey,
                                            ECCrefPublicKey* pucResponseTmpPublicKey,
                                            void* hAgreementHandle, void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateKeyWithECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // The handle is passed by value and is not cleared here. Once a key is agreed, the context is
    // wiped, so a second call with the same value returns SDR_KEYHANDLE without reading or freeing
    // anything.
    return cardapi::PCI_GenerateKeyWithECC(s, pucResponseID, uiResponseIDLength,
                                           pucResponsePublicKey, pucResponseTmpPublicKey,
                                           hAgreementHandle, phKeyHandle);
  });
}

SDF_API unsigned int SDF_GenerateAgreementDataAndKeyWithECC(
    void* hSessionHandle, unsigned int uiISKIndex, unsigned int uiKeyBits,
    unsigned char* pucResponseID, unsigned int uiResponseIDLength, unsigned char* pucSponsorID,
    unsigned int uiSponsorIDLength, ECCrefPublicKey* pucSponsorPublicKey,
    ECCrefPublicKey* pucSponsorTmpPublicKey, ECCrefPublicKey* pucResponsePublicKey,
    ECCrefPublicKey* pucResponseTmpPublicKey, void** phKeyHandle) {
  return cardapi::run_session_export("SDF_GenerateAgreementDataAndKeyWithECC", hSessionHandle,
                                     [&](SESSION_CONTEXT* s) {
    // The responder ID comes before the sponsor ID, in the PCI_ order. The responder's side exists
    // only for this one command, and no handle outlives the call.
    return cardapi::PCI_GenerateAgreementDataAndKeyWithECC(
        s, uiISKIndex, uiKeyBits, pucResponseID, uiResponseIDLength, pucSponsorID,
        uiSponsorIDLength, pucSponsorPublicKey, pucSponsorTmpPublicKey, pucResponsePublicKey,
        pucResponseTmpPublicKey, phKeyHandle);
  });
}

}  // extern "C"
