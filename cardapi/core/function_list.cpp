// SDF_GetFunctionList: the library's only table of entry points.
#include <cstdlib>

#include "cardapi/core/export_frame.h"
#include "sdf.h"

namespace {

// Casts any export's function pointer to the common SDF_ENTRY_POINT type. A caller must cast a
// slot back to that export's own signature before calling through it.
template <class F>
SDF_ENTRY_POINT entry(F* function) {
  return reinterpret_cast<SDF_ENTRY_POINT>(function);
}

// Slots 0 to 52, in the order callers index them.
SDF_ENTRY_POINT const kEntries[] = {
    entry(SDF_OpenDevice),                          // 0
    entry(SDF_CloseDevice),                         // 1
    entry(SDF_OpenSession),                         // 2
    entry(SDF_CloseSession),                        // 3
    entry(SDF_GetDeviceInfo),                       // 4
    entry(SDF_GenerateRandom),                      // 5
    entry(SDF_GetPrivateKeyAccessRight),            // 6
    entry(SDF_ReleasePrivateKeyAccessRight),        // 7
    entry(SDF_ExportSignPublicKey_RSA),             // 8
    entry(SDF_ExportEncPublicKey_RSA),              // 9
    entry(SDF_GenerateKeyPair_RSA),                 // 10
    entry(SDF_GenerateKeyWithIPK_RSA),              // 11
    entry(SDF_GenerateKeyWithEPK_RSA),              // 12
    entry(SDF_ImportKeyWithISK_RSA),                // 13
    entry(SDF_ImportKey),                           // 14
    entry(SDF_ExchangeDigitEnvelopeBaseOnRSA),      // 15
    entry(SDF_ExportSignPublicKey_ECC),             // 16
    entry(SDF_ExportEncPublicKey_ECC),              // 17
    entry(SDF_GenerateKeyPair_ECC),                 // 18
    entry(SDF_GenerateKeyWithIPK_ECC),              // 19
    entry(SDF_GenerateKeyWithEPK_ECC),              // 20
    entry(SDF_ImportKeyWithISK_ECC),                // 21
    entry(SDF_ExchangeDigitEnvelopeBaseOnECC),      // 22
    entry(SDF_GenerateAgreementDataWithECC),        // 23
    entry(SDF_GenerateKeyWithECC),                  // 24
    entry(SDF_GenerateAgreementDataAndKeyWithECC),  // 25
    entry(SDF_GenerateKeyWithKEK),                  // 26
    entry(SDF_ImportKeyWithKEK),                    // 27
    entry(SDF_DestroyKey),                          // 28
    entry(SDF_ExternalPublicKeyOperation_RSA),      // 29
    entry(SDF_ExternalPrivateKeyOperation_RSA),     // 30
    entry(SDF_InternalPublicKeyOperation_RSA),      // 31
    entry(SDF_InternalPrivateKeyOperation_RSA),     // 32
    entry(SDF_ExternalSign_ECC),                    // 33
    entry(SDF_ExternalVerify_ECC),                  // 34
    entry(SDF_InternalSign_ECC),                    // 35
    entry(SDF_InternalVerify_ECC),                  // 36
    entry(SDF_ExternalEncrypt_ECC),                 // 37
    entry(SDF_ExternalDecrypt_ECC),                 // 38
    entry(SDF_InternalDecryptEx_ECC),               // 39
    entry(SDF_Encrypt),                             // 40
    entry(SDF_Decrypt),                             // 41
    entry(SDF_CalculateMAC),                        // 42
    entry(SDF_HashInit),                            // 43
    entry(SDF_HashUpdate),                          // 44
    entry(SDF_HashFinal),                           // 45
    entry(SDF_CreateFile),                          // 46
    entry(SDF_ReadFile),                            // 47
    entry(SDF_WriteFile),                           // 48
    entry(SDF_DeleteFile),                          // 49
    entry(SDF_ImportKeyPair_Ex),                    // 50
    entry(SDF_ImportKey_Ex),                        // 51
    entry(SDF_ExportSymmKey_Ex),                    // 52
};
// Fixes the table at 53 entries, so adding or removing an export breaks the build instead of
// silently shifting the indexes callers use.
static_assert(sizeof kEntries / sizeof kEntries[0] == 53);

}  // namespace

// Needs no open device and takes no lock. Every call hands out a new table from malloc, so a
// caller may free it; slots 53 to 57 are null.
unsigned int SDF_GetFunctionList(SDF_ENTRY_POINT** ppFunctionList) {
  // run_device_export keeps exceptions from crossing the C interface. There is no current_device
  // check, which is why this works before SDF_OpenDevice.
  return cardapi::run_device_export("SDF_GetFunctionList", [&]() -> uint32_t {
    // With a null out-pointer nothing is allocated and the caller's variable is never written.
    if (ppFunctionList == nullptr) return SDR_INARGERR;
    auto* table =
        static_cast<SDF_ENTRY_POINT*>(std::calloc(SDF_FUNCTION_LIST_SLOTS, sizeof(SDF_ENTRY_POINT)));
    // On allocation failure *ppFunctionList keeps whatever the caller had put there.
    if (table == nullptr) return SDR_NOBUFFER;
    // Copies exactly the kEntries count, so the zeroed tail is never overwritten.
    for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i) table[i] = kEntries[i];
    *ppFunctionList = table;
    return 0;
  });
}
