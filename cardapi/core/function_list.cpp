// SDF_GetFunctionList: the one table of entry points the library hands out.
#include <cstdlib>

#include "cardapi/core/export_frame.h"
#include "sdf.h"

// The entries are referenced weakly so that a library built without one family of exports still
// links; the slots of a missing family stay null.
#pragma weak SDF_GetDeviceInfo
#pragma weak SDF_GenerateRandom
#pragma weak SDF_GetPrivateKeyAccessRight
#pragma weak SDF_ReleasePrivateKeyAccessRight
#pragma weak SDF_ExportSignPublicKey_RSA
#pragma weak SDF_ExportEncPublicKey_RSA
#pragma weak SDF_GenerateKeyPair_RSA
#pragma weak SDF_GenerateKeyWithIPK_RSA
#pragma weak SDF_GenerateKeyWithEPK_RSA
#pragma weak SDF_ImportKeyWithISK_RSA
#pragma weak SDF_ImportKey
#pragma weak SDF_ExchangeDigitEnvelopeBaseOnRSA
#pragma weak SDF_ExportSignPublicKey_ECC
#pragma weak SDF_ExportEncPublicKey_ECC
#pragma weak SDF_GenerateKeyPair_ECC
#pragma weak SDF_GenerateKeyWithIPK_ECC
#pragma weak SDF_GenerateKeyWithEPK_ECC
#pragma weak SDF_ImportKeyWithISK_ECC
#pragma weak SDF_ExchangeDigitEnvelopeBaseOnECC
#pragma weak SDF_GenerateAgreementDataWithECC
#pragma weak SDF_GenerateKeyWithECC
#pragma weak SDF_GenerateAgreementDataAndKeyWithECC
#pragma weak SDF_GenerateKeyWithKEK
#pragma weak SDF_ImportKeyWithKEK
#pragma weak SDF_DestroyKey
#pragma weak SDF_ExternalPublicKeyOperation_RSA
#pragma weak SDF_ExternalPrivateKeyOperation_RSA
#pragma weak SDF_InternalPublicKeyOperation_RSA
#pragma weak SDF_InternalPrivateKeyOperation_RSA
#pragma weak SDF_ExternalSign_ECC
#pragma weak SDF_ExternalVerify_ECC
#pragma weak SDF_InternalSign_ECC
#pragma weak SDF_InternalVerify_ECC
#pragma weak SDF_ExternalEncrypt_ECC
#pragma weak SDF_ExternalDecrypt_ECC
#pragma weak SDF_InternalDecryptEx_ECC
#pragma weak SDF_Encrypt
#pragma weak SDF_Decrypt
#pragma weak SDF_CalculateMAC
#pragma weak SDF_HashInit
#pragma weak SDF_HashUpdate
#pragma weak SDF_HashFinal
#pragma weak SDF_CreateFile
#pragma weak SDF_ReadFile
#pragma weak SDF_WriteFile
#pragma weak SDF_DeleteFile
#pragma weak SDF_ImportKeyPair_Ex
#pragma weak SDF_ImportKey_Ex
#pragma weak SDF_ExportSymmKey_Ex

namespace {

template <class F>
SDF_ENTRY_POINT entry(F* function) {
  return reinterpret_cast<SDF_ENTRY_POINT>(function);
}

constexpr int kFilledSlots = 53;

void fill(SDF_ENTRY_POINT* t) {
  const SDF_ENTRY_POINT filled[kFilledSlots] = {
      entry(SDF_OpenDevice),                      // 0
      entry(SDF_CloseDevice),                     // 1
      entry(SDF_OpenSession),                     // 2
      entry(SDF_CloseSession),                    // 3
      entry(SDF_GetDeviceInfo),                   // 4
      entry(SDF_GenerateRandom),                  // 5
      entry(SDF_GetPrivateKeyAccessRight),        // 6
      entry(SDF_ReleasePrivateKeyAccessRight),    // 7
      entry(SDF_ExportSignPublicKey_RSA),         // 8
      entry(SDF_ExportEncPublicKey_RSA),          // 9
      entry(SDF_GenerateKeyPair_RSA),             // 10
      entry(SDF_GenerateKeyWithIPK_RSA),          // 11
      entry(SDF_GenerateKeyWithEPK_RSA),          // 12
      entry(SDF_ImportKeyWithISK_RSA),            // 13
      entry(SDF_ImportKey),                       // 14
      entry(SDF_ExchangeDigitEnvelopeBaseOnRSA),  // 15
      entry(SDF_ExportSignPublicKey_ECC),         // 16
      entry(SDF_ExportEncPublicKey_ECC),          // 17
      entry(SDF_GenerateKeyPair_ECC),             // 18
      entry(SDF_GenerateKeyWithIPK_ECC),          // 19
      entry(SDF_GenerateKeyWithEPK_ECC),          // 20
      entry(SDF_ImportKeyWithISK_ECC),            // 21
      entry(SDF_ExchangeDigitEnvelopeBaseOnECC),  // 22
      entry(SDF_GenerateAgreementDataWithECC),    // 23
      entry(SDF_GenerateKeyWithECC),              // 24
      entry(SDF_GenerateAgreementDataAndKeyWithECC),  // 25
      entry(SDF_GenerateKeyWithKEK),              // 26
      entry(SDF_ImportKeyWithKEK),                // 27
      entry(SDF_DestroyKey),                      // 28
      entry(SDF_ExternalPublicKeyOperation_RSA),  // 29
      entry(SDF_ExternalPrivateKeyOperation_RSA),  // 30
      entry(SDF_InternalPublicKeyOperation_RSA),  // 31
      entry(SDF_InternalPrivateKeyOperation_RSA),  // 32
      entry(SDF_ExternalSign_ECC),                // 33
      entry(SDF_ExternalVerify_ECC),              // 34
      entry(SDF_InternalSign_ECC),                // 35
      entry(SDF_InternalVerify_ECC),              // 36
      entry(SDF_ExternalEncrypt_ECC),             // 37
      entry(SDF_ExternalDecrypt_ECC),             // 38
      entry(SDF_InternalDecryptEx_ECC),           // 39
      entry(SDF_Encrypt),                         // 40
      entry(SDF_Decrypt),                         // 41
      entry(SDF_CalculateMAC),                    // 42
      entry(SDF_HashInit),                        // 43
      entry(SDF_HashUpdate),                      // 44
      entry(SDF_HashFinal),                       // 45
      entry(SDF_CreateFile),                      // 46
      entry(SDF_ReadFile),                        // 47
      entry(SDF_WriteFile),                       // 48
      entry(SDF_DeleteFile),                      // 49
      entry(SDF_ImportKeyPair_Ex),                // 50
      entry(SDF_ImportKey_Ex),                    // 51
      entry(SDF_ExportSymmKey_Ex),                // 52
  };
  for (int i = 0; i < SDF_FUNCTION_LIST_SLOTS; ++i) t[i] = i < kFilledSlots ? filled[i] : nullptr;
}

}  // namespace

// Needs no open device and takes no lock. Every call hands out a new table that the library never
// frees; it comes from malloc, so the caller may release it with free.
unsigned int SDF_GetFunctionList(SDF_ENTRY_POINT** ppFunctionList) {
  return cardapi::run_device_export("SDF_GetFunctionList", [&]() -> uint32_t {
    if (ppFunctionList == nullptr) return SDR_INARGERR;
    auto* table =
        static_cast<SDF_ENTRY_POINT*>(std::malloc(SDF_FUNCTION_LIST_SLOTS * sizeof(SDF_ENTRY_POINT)));
    if (table == nullptr) return SDR_NOBUFFER;
    fill(table);
    *ppFunctionList = table;
    return SDR_OK;
  });
}
