/* The GM/T 0018 cryptographic device application interface of the VMK5050 library (libcardapi).
 *
 * Usable from C and C++. Every function returns a 32-bit code: SDR_OK (0) on success, otherwise one
 * of the library's own codes below, a transport code (TCP_ERR_*), a bridge word (0xF0000001 to
 * 0xF0000005) or a device status word passed through unchanged.
 *
 * Handles are opaque: the device handle, session handles (small positive integers carried in a
 * pointer), symmetric key handles (the address of a 32-bit word: 1..1024 names a key stored in the
 * device, anything else must be a key record made by this library) and agreement handles.
 *
 * Every big number in a record stands big-endian and right-aligned in its field, leading bytes zero.
 */
#ifndef CARDAPI_SDF_H
#define CARDAPI_SDF_H

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden visibility; only what carries SDF_API leaves it. A build may
 * define its own marker (the DLL build marks the exports for its export table). */
#if !defined(SDF_API)
#if defined(__GNUC__)
#define SDF_API __attribute__((visibility("default")))
#else
#define SDF_API
#endif
#endif

/* ---- Return codes -------------------------------------------------------------------------- */

#define SDR_OK 0x00000000u
#define SDR_CONFIG_READ 0x01000002u        /* configuration could not be read when opening */
#define SDR_SM7_BAD_MARKER 0x01000003u     /* SM7 reply frame carries a bad start marker */
#define SDR_SM7_CARD_STATUS 0x01000004u    /* SM7 reply frame carries a failing card status */
#define SDR_OPENSESSION 0x01000006u        /* a session could not connect to the bridge */
#define SDR_ALGNOTSUPPORT 0x01000008u      /* symmetric algorithm not supported by the operation */
#define SDR_SM7_BAD_CHECK 0x0100000Au      /* SM7 reply frame check byte wrong */
#define SDR_SM2_CIPHER_LEN 0x0100000Eu     /* SM2 cipher string of unexpected length */
#define SDR_FILE_LIMIT 0x01000017u         /* file size or offset beyond the device limit */
#define SDR_KEYTYPEERR 0x0100001Eu         /* key type or algorithm of a key import invalid */
#define SDR_KEYLENERR 0x0100001Fu          /* key length invalid */
#define SDR_TOO_MANY_SESSIONS 0x01000021u  /* too many sessions open */
#define SDR_INVALID_SESSION 0x01000022u    /* session handle invalid, or session without connection */
#define SDR_NO_ACCESS_RIGHT 0x01000025u    /* private-key access right not held for that key index */
#define SDR_INARGERR 0x01000026u           /* a required pointer is null or a length out of range */
#define SDR_KEYINDEX_RANGE 0x01000027u     /* symmetric key index outside 1..1024 */
#define SDR_NOT_SUPPORTED 0x01000028u      /* algorithm or mode not supported for this operation */
#define SDR_DEVICE_NOT_OPEN 0x01000029u    /* device not open */
#define SDR_DEVICE_HANDLE 0x0100002Bu      /* device handle is zero */
#define SDR_LENGTH_MISMATCH 0x0100002Cu    /* reply length mismatch, or output buffer too small */
#define SDR_NO_OUTPUT 0x0100002Du          /* output buffer pointer missing */
#define SDR_NOBUFFER 0x0100002Eu           /* out of memory */
#define SDR_DEVICE_SETUP 0x01000031u       /* device context could not be set up */
#define SDR_RSA_BITS 0x01000032u           /* RSA key size for generation invalid */
#define SDR_RSA_PAD 0x01000033u            /* padding of an RSA encryption block failed */
#define SDR_RSA_UNPAD 0x01000034u          /* removing RSA encryption-block padding failed */
#define SDR_KEYHANDLE 0x01000035u          /* key handle invalid */
#define SDR_BUILDER_ARG 0x01000037u        /* argument refused by a device command builder */
#define SDR_SM2_PUBKEY_LEN 0xFFFFFFEFu     /* SM2 public key reply not exactly 64 bytes */
#define SDR_FILE_READ_LEN 0xFFFFFFF4u      /* file read returned 0 bytes or more than 8192 */

/* Words of the bridge (cardlink) itself, arriving as reply status. */
#define BRIDGE_ERR_BAD_FRAME 0xF0000001u
#define BRIDGE_ERR_NOT_READY 0xF0000002u
#define BRIDGE_ERR_WRITE_FAILED 0xF0000003u
#define BRIDGE_ERR_READ_FAILED 0xF0000004u
#define BRIDGE_ERR_BUSY 0xF0000005u

/* Transport codes. */
#define TCP_ERR_CONNECT 0xF0000007u
#define TCP_ERR_NOT_WRITABLE 0xF0000008u
#define TCP_ERR_NOT_READABLE 0xF0000009u
#define TCP_ERR_SEND 0xF000000Au
#define TCP_ERR_RECV 0xF000000Bu
#define TCP_ERR_NO_SOCKET 0xF000000Cu
#define TCP_ERR_CLOSED 0xF000000Du
#define TCP_ERR_SEND_TIMEOUT 0xF000000Eu
#define TCP_ERR_RECV_TIMEOUT 0xF000000Fu

/* ---- Algorithm identifiers ----------------------------------------------------------------- */

#define SGD_SM1_ECB 0x00000101u
#define SGD_SM1_CBC 0x00000102u
#define SGD_SM1_CFB 0x00000104u
#define SGD_SM1_OFB 0x00000108u /* SM1 keystream */
#define SGD_SM1_MAC 0x00000110u
#define SGD_SM1_OFB_XOR 0x00000112u /* SM1 OFB by keystream and XOR (library's own value) */
#define SGD_SSF33_ECB 0x00000201u
#define SGD_SSF33_CBC 0x00000202u
#define SGD_SSF33_CFB 0x00000204u
#define SGD_SSF33_OFB 0x00000208u
#define SGD_SSF33_MAC 0x00000210u
#define SGD_SM4_ECB 0x00000401u
#define SGD_SM4_CBC 0x00000402u
#define SGD_SM4_CFB 0x00000404u
#define SGD_SM4_OFB 0x00000408u
#define SGD_SM4_MAC 0x00000410u
/* The library's own values for DES/3DES and SM7. */
#define SGD_DES_ECB 0x00000501u  /* 8-byte key */
#define SGD_DES_CBC 0x00000502u  /* 8-byte key */
#define SGD_3DES_ECB 0x00000504u /* 16-byte key */
#define SGD_3DES_CBC 0x00000508u /* 16-byte key */
#define SGD_SM7_ECB 0x00000601u
#define SGD_SM7_OFB 0x00000608u /* SM7 keystream */
/* ZUC modes accepted by SDF_ZucInit (the library's own values). */
#define SGD_ZUC_KEYSTREAM 0x00000011u
#define SGD_ZUC_EEA3 0x00000012u /* confidentiality */
#define SGD_ZUC_EIA3 0x00000014u /* integrity */

#define SGD_RSA 0x00010000u
#define SGD_RSA_SIGN 0x00010001u /* key type of an RSA signing key pair (key pair import) */
#define SGD_RSA_ENC 0x00010002u  /* key type of an RSA encryption key pair (key pair import) */
#define SGD_SM2 0x00020100u
#define SGD_SM2_1 0x00020200u /* SM2 signature */
#define SGD_SM2_2 0x00020400u /* SM2 key exchange */
#define SGD_SM2_3 0x00020800u /* SM2 encryption */

#define SGD_SM3 0x00000001u
#define SGD_SHA1 0x00000002u
#define SGD_SHA256 0x00000004u

/* ---- Records ------------------------------------------------------------------------------- */

#define RSAref_MAX_BITS 2048
#define RSAref_MAX_LEN ((RSAref_MAX_BITS + 7) / 8)
#define RSAref_MAX_PBITS ((RSAref_MAX_BITS + 1) / 2)
#define RSAref_MAX_PLEN ((RSAref_MAX_PBITS + 7) / 8)
#define ECCref_MAX_BITS 512
#define ECCref_MAX_LEN ((ECCref_MAX_BITS + 7) / 8)

typedef struct DeviceInfo_st {
  unsigned char IssuerName[40];
  unsigned char DeviceName[16];
  unsigned char DeviceSerial[16];
  unsigned int DeviceVersion;
  unsigned int StandardVersion;
  unsigned int AsymAlgAbility[2];
  unsigned int SymAlgAbility;
  unsigned int HashAlgAbility;
  unsigned int BufferSize;
} DEVICEINFO;

typedef struct RSArefPublicKey_st {
  unsigned int bits;
  unsigned char m[RSAref_MAX_LEN];
  unsigned char e[RSAref_MAX_LEN];
} RSArefPublicKey;

typedef struct RSArefPrivateKey_st {
  unsigned int bits;
  unsigned char m[RSAref_MAX_LEN];
  unsigned char e[RSAref_MAX_LEN];
  unsigned char d[RSAref_MAX_LEN];
  unsigned char prime[2][RSAref_MAX_PLEN];
  unsigned char pexp[2][RSAref_MAX_PLEN];
  unsigned char coef[RSAref_MAX_PLEN];
} RSArefPrivateKey;

typedef struct ECCrefPublicKey_st {
  unsigned int bits;
  unsigned char x[ECCref_MAX_LEN];
  unsigned char y[ECCref_MAX_LEN];
} ECCrefPublicKey;

typedef struct ECCrefPrivateKey_st {
  unsigned int bits;
  unsigned char K[ECCref_MAX_LEN];
} ECCrefPrivateKey;

typedef struct ECCSignature_st {
  unsigned char r[ECCref_MAX_LEN];
  unsigned char s[ECCref_MAX_LEN];
} ECCSignature;

/* C holds L bytes (C2) and the caller provides the room: allocate ECCCipher_SIZE(L) bytes for a
 * record that carries L bytes of C2 (the device handles at most 136). */
typedef struct ECCCipher_st {
  unsigned char x[ECCref_MAX_LEN];
  unsigned char y[ECCref_MAX_LEN];
  unsigned char M[32];
  unsigned int L;
  unsigned char C[1];
} ECCCipher;
#define ECCCipher_HEADER_SIZE 164u /* offset of C */
#define ECCCipher_SIZE(l) \
  (ECCCipher_HEADER_SIZE + (l) > sizeof(ECCCipher) ? ECCCipher_HEADER_SIZE + (l) : sizeof(ECCCipher))

/* Entry points handed out by SDF_GetFunctionList: 58 slots. */
typedef void (*SDF_ENTRY_POINT)(void);
#define SDF_FUNCTION_LIST_SLOTS 58

/* ---- Device and sessions ------------------------------------------------------------------- */

SDF_API unsigned int SDF_OpenDevice(void** phDeviceHandle);
SDF_API unsigned int SDF_CloseDevice(void* hDeviceHandle);
SDF_API unsigned int SDF_OpenSession(void* hDeviceHandle, void** phSessionHandle);
SDF_API unsigned int SDF_CloseSession(void* hSessionHandle);
SDF_API unsigned int SDF_GetFunctionList(SDF_ENTRY_POINT** ppFunctionList);
SDF_API unsigned int SDF_GetDeviceInfo(void* hSessionHandle, DEVICEINFO* pstDeviceInfo);
SDF_API unsigned int SDF_GenerateRandom(void* hSessionHandle, unsigned int uiLength,
                                        unsigned char* pucRandom);

/* ---- Private-key access rights ------------------------------------------------------------- */

SDF_API unsigned int SDF_GetPrivateKeyAccessRight(void* hSessionHandle, unsigned int uiKeyIndex,
                                                  unsigned char* pucPassword,
                                                  unsigned int uiPwdLength);
SDF_API unsigned int SDF_GetPrivateKeyAccessRight_Ex(void* hSessionHandle, unsigned int uiKeyIndex,
                                                     unsigned int uiQualifier,
                                                     unsigned char* pucPassword,
                                                     unsigned int uiPwdLength);
SDF_API unsigned int SDF_ReleasePrivateKeyAccessRight(void* hSessionHandle,
                                                      unsigned int uiKeyIndex);

/* ---- Public key export --------------------------------------------------------------------- */

SDF_API unsigned int SDF_ExportSignPublicKey_RSA(void* hSessionHandle, unsigned int uiKeyIndex,
                                                 RSArefPublicKey* pucPublicKey);
SDF_API unsigned int SDF_ExportEncPublicKey_RSA(void* hSessionHandle, unsigned int uiKeyIndex,
                                                RSArefPublicKey* pucPublicKey);
SDF_API unsigned int SDF_ExportSignPublicKey_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                                 ECCrefPublicKey* pucPublicKey);
SDF_API unsigned int SDF_ExportEncPublicKey_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                                ECCrefPublicKey* pucPublicKey);

/* ---- RSA ----------------------------------------------------------------------------------- */

SDF_API unsigned int SDF_GenerateKeyPair_RSA(void* hSessionHandle, unsigned int uiKeyBits,
                                             RSArefPublicKey* pucPublicKey,
                                             RSArefPrivateKey* pucPrivateKey);
SDF_API unsigned int SDF_ExternalPublicKeyOperation_RSA(void* hSessionHandle,
                                                        RSArefPublicKey* pucPublicKey,
                                                        unsigned char* pucDataInput,
                                                        unsigned int uiInputLength,
                                                        unsigned char* pucDataOutput,
                                                        unsigned int* puiOutputLength);
SDF_API unsigned int SDF_ExternalPrivateKeyOperation_RSA(void* hSessionHandle,
                                                         RSArefPrivateKey* pucPrivateKey,
                                                         unsigned char* pucDataInput,
                                                         unsigned int uiInputLength,
                                                         unsigned char* pucDataOutput,
                                                         unsigned int* puiOutputLength);
SDF_API unsigned int SDF_InternalPublicKeyOperation_RSA(void* hSessionHandle,
                                                        unsigned int uiKeyIndex,
                                                        unsigned char* pucDataInput,
                                                        unsigned int uiInputLength,
                                                        unsigned char* pucDataOutput,
                                                        unsigned int* puiOutputLength);
SDF_API unsigned int SDF_InternalPrivateKeyOperation_RSA(void* hSessionHandle,
                                                         unsigned int uiKeyIndex,
                                                         unsigned char* pucDataInput,
                                                         unsigned int uiInputLength,
                                                         unsigned char* pucDataOutput,
                                                         unsigned int* puiOutputLength);
SDF_API unsigned int SDF_GenerateKeyWithIPK_RSA(void* hSessionHandle, unsigned int uiIPKIndex,
                                                unsigned int uiKeyBits, unsigned char* pucKey,
                                                unsigned int* puiKeyLength, void** phKeyHandle);
SDF_API unsigned int SDF_GenerateKeyWithEPK_RSA(void* hSessionHandle, unsigned int uiKeyBits,
                                                RSArefPublicKey* pucPublicKey,
                                                unsigned char* pucKey, unsigned int* puiKeyLength,
                                                void** phKeyHandle);
SDF_API unsigned int SDF_ImportKeyWithISK_RSA(void* hSessionHandle, unsigned int uiISKIndex,
                                              unsigned char* pucKey, unsigned int uiKeyLength,
                                              void** phKeyHandle);
SDF_API unsigned int SDF_ExchangeDigitEnvelopeBaseOnRSA(void* hSessionHandle,
                                                        unsigned int uiKeyIndex,
                                                        RSArefPublicKey* pucPublicKey,
                                                        unsigned char* pucDEInput,
                                                        unsigned int uiDELength,
                                                        unsigned char* pucDEOutput,
                                                        unsigned int* puiDELength);

/* ---- Key pair and symmetric key import and export ------------------------------------------ */

SDF_API unsigned int SDF_ImportKeyPair_Ex(void* hSessionHandle, unsigned int uiAlgID,
                                          unsigned int uiKeyIndex, unsigned int uiKeyType,
                                          RSArefPrivateKey* pucRSAPrivateKey,
                                          ECCrefPublicKey* pucECCPublicKey,
                                          ECCrefPrivateKey* pucECCPrivateKey);
SDF_API unsigned int S_ImportEncKeyPair_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                            unsigned int uiSymmAlgID, ECCCipher* pucEncKey,
                                            unsigned char* pucEnvelopedKeyPair,
                                            unsigned int uiEnvelopedKeyPairLength,
                                            unsigned int uiImportFlag);
/* pucKeyCode: only its low 8 bits are kept; pucCompanion: 32 bytes. */
SDF_API unsigned int SDF_ImportKey_Ex(void* hSessionHandle, unsigned int uiKeyIndex,
                                      unsigned int uiKeyCode, unsigned char* pucKey,
                                      unsigned int uiKeyLength, unsigned char* pucCompanion);
/* pucKey: 16 bytes; pucCompanion: 32 bytes. */
SDF_API unsigned int SDF_GetSymmKeyInfo(void* hSessionHandle, unsigned int uiKeyIndex,
                                        unsigned int* puiKeyCode, unsigned char* pucKey,
                                        unsigned int* puiKeyLength, unsigned char* pucCompanion);
SDF_API unsigned int SDF_ExportSymmKey_Ex(void* hSessionHandle, unsigned int uiKeyIndex,
                                          unsigned char* pucKey, unsigned int* puiKeyLength);

/* ---- SM2 ----------------------------------------------------------------------------------- */

SDF_API unsigned int SDF_GenerateKeyPair_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                             unsigned int uiKeyBits,
                                             ECCrefPublicKey* pucPublicKey,
                                             ECCrefPrivateKey* pucPrivateKey);
SDF_API unsigned int SDF_InternalSign_ECC(void* hSessionHandle, unsigned int uiISKIndex,
                                          unsigned char* pucData, unsigned int uiDataLength,
                                          ECCSignature* pucSignature);
SDF_API unsigned int SDF_ExternalSign_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                          ECCrefPrivateKey* pucPrivateKey, unsigned char* pucData,
                                          unsigned int uiDataLength, ECCSignature* pucSignature);
SDF_API unsigned int SDF_InternalVerify_ECC(void* hSessionHandle, unsigned int uiIPKIndex,
                                            unsigned char* pucData, unsigned int uiDataLength,
                                            ECCSignature* pucSignature);
SDF_API unsigned int SDF_ExternalVerify_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                            ECCrefPublicKey* pucPublicKey,
                                            unsigned char* pucDataInput,
                                            unsigned int uiInputLength,
                                            ECCSignature* pucSignature);
SDF_API unsigned int SDF_ExternalEncrypt_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                             ECCrefPublicKey* pucPublicKey, unsigned char* pucData,
                                             unsigned int uiDataLength, ECCCipher* pucEncData);
SDF_API unsigned int SDF_ExternalDecrypt_ECC(void* hSessionHandle, unsigned int uiAlgID,
                                             ECCrefPrivateKey* pucPrivateKey,
                                             ECCCipher* pucEncData, unsigned char* pucData,
                                             unsigned int* puiDataLength);
SDF_API unsigned int SDF_InternalDecryptEx_ECC(void* hSessionHandle, unsigned int uiKeyIndex,
                                               unsigned int uiKeyType, ECCCipher* pucEncData,
                                               unsigned char* pucData,
                                               unsigned int* puiDataLength);
SDF_API unsigned int SDF_GenerateKeyWithIPK_ECC(void* hSessionHandle, unsigned int uiIPKIndex,
                                                unsigned int uiKeyBits, ECCCipher* pucKey,
                                                void** phKeyHandle);
SDF_API unsigned int SDF_GenerateKeyWithEPK_ECC(void* hSessionHandle, unsigned int uiKeyBits,
                                                unsigned int uiAlgID,
                                                ECCrefPublicKey* pucPublicKey, ECCCipher* pucKey,
                                                void** phKeyHandle);
SDF_API unsigned int SDF_ImportKeyWithISK_ECC(void* hSessionHandle, unsigned int uiISKIndex,
                                              ECCCipher* pucKey, void** phKeyHandle);
SDF_API unsigned int SDF_ExchangeDigitEnvelopeBaseOnECC(void* hSessionHandle,
                                                        unsigned int uiKeyIndex,
                                                        unsigned int uiAlgID,
                                                        ECCrefPublicKey* pucPublicKey,
                                                        ECCCipher* pucEncDataIn,
                                                        ECCCipher* pucEncDataOut);
SDF_API unsigned int SDF_GenerateAgreementDataWithECC(void* hSessionHandle,
                                                      unsigned int uiISKIndex,
                                                      unsigned int uiKeyBits,
                                                      unsigned char* pucSponsorID,
                                                      unsigned int uiSponsorIDLength,
                                                      ECCrefPublicKey* pucSponsorPublicKey,
                                                      ECCrefPublicKey* pucSponsorTmpPublicKey,
                                                      void** phAgreementHandle);
SDF_API unsigned int SDF_GenerateKeyWithECC(void* hSessionHandle, unsigned char* pucResponseID,
                                            unsigned int uiResponseIDLength,
                                            ECCrefPublicKey* pucResponsePublicKey,
                                            ECCrefPublicKey* pucResponseTmpPublicKey,
                                            void* hAgreementHandle, void** phKeyHandle);
SDF_API unsigned int SDF_GenerateAgreementDataAndKeyWithECC(
    void* hSessionHandle, unsigned int uiISKIndex, unsigned int uiKeyBits,
    unsigned char* pucResponseID, unsigned int uiResponseIDLength, unsigned char* pucSponsorID,
    unsigned int uiSponsorIDLength, ECCrefPublicKey* pucSponsorPublicKey,
    ECCrefPublicKey* pucSponsorTmpPublicKey, ECCrefPublicKey* pucResponsePublicKey,
    ECCrefPublicKey* pucResponseTmpPublicKey, void** phKeyHandle);

/* ---- Symmetric keys, ciphers, MAC ---------------------------------------------------------- */

SDF_API unsigned int SDF_GenerateKeyWithKEK(void* hSessionHandle, unsigned int uiKeyBits,
                                            unsigned int uiAlgID, unsigned int uiKEKIndex,
                                            unsigned char* pucKey, unsigned int* puiKeyLength,
                                            void** phKeyHandle);
SDF_API unsigned int SDF_GenerateKeyWithSK(void* hSessionHandle, unsigned int uiKeyBits,
                                           unsigned int uiAlgID, void* hWrapKeyHandle,
                                           unsigned char* pucKey, unsigned int* puiKeyLength,
                                           void** phKeyHandle);
SDF_API unsigned int SDF_ImportKeyWithKEK(void* hSessionHandle, unsigned int uiAlgID,
                                          unsigned int uiKEKIndex, unsigned char* pucKey,
                                          unsigned int uiKeyLength, void** phKeyHandle);
SDF_API unsigned int SDF_ImportKeyWithSK(void* hSessionHandle, unsigned int uiAlgID,
                                         void* hWrapKeyHandle, unsigned char* pucKey,
                                         unsigned int uiKeyLength, void** phKeyHandle);
SDF_API unsigned int SDF_ImportKey(void* hSessionHandle, unsigned char* pucKey,
                                   unsigned int uiKeyLength, void** phKeyHandle);
SDF_API unsigned int SDF_DestroyKey(void* hSessionHandle, void* hKeyHandle);
SDF_API unsigned int SDF_Encrypt(void* hSessionHandle, void* hKeyHandle, unsigned int uiAlgID,
                                 unsigned char* pucIV, unsigned char* pucData,
                                 unsigned int uiDataLength, unsigned char* pucEncData,
                                 unsigned int* puiEncDataLength);
SDF_API unsigned int SDF_Decrypt(void* hSessionHandle, void* hKeyHandle, unsigned int uiAlgID,
                                 unsigned char* pucIV, unsigned char* pucEncData,
                                 unsigned int uiEncDataLength, unsigned char* pucData,
                                 unsigned int* puiDataLength);
SDF_API unsigned int SDF_CalculateMAC(void* hSessionHandle, void* hKeyHandle, unsigned int uiAlgID,
                                      unsigned char* pucIV, unsigned char* pucData,
                                      unsigned int uiDataLength, unsigned char* pucMAC,
                                      unsigned int* puiMACLength);

/* ---- ZUC ----------------------------------------------------------------------------------- */

SDF_API unsigned int SDF_ZucInit(void* hSessionHandle, unsigned int uiAlgID, void* hKeyHandle,
                                 unsigned char* pucIV, unsigned char* pucData,
                                 unsigned int uiDataLength, unsigned char* pucOutData);
SDF_API unsigned int SDF_ZucUpdate(void* hSessionHandle, unsigned char* pucData,
                                   unsigned int uiDataLength, unsigned char* pucOutData);
SDF_API unsigned int SDF_ZucFinal(void* hSessionHandle);

/* ---- Hash ---------------------------------------------------------------------------------- */

SDF_API unsigned int SDF_HashInit(void* hSessionHandle, unsigned int uiAlgID,
                                  ECCrefPublicKey* pucPublicKey, unsigned char* pucID,
                                  unsigned int uiIDLength);
SDF_API unsigned int SDF_HashUpdate(void* hSessionHandle, unsigned char* pucData,
                                    unsigned int uiDataLength);
SDF_API unsigned int SDF_HashFinal(void* hSessionHandle, unsigned char* pucHash,
                                   unsigned int* puiHashLength);

/* ---- Files --------------------------------------------------------------------------------- */

SDF_API unsigned int SDF_CreateFile(void* hSessionHandle, unsigned char* pucFileName,
                                    unsigned int uiNameLen, unsigned int uiFileSize);
/* *puiReadLength: the requested length on entry, the number of bytes returned on exit. */
SDF_API unsigned int SDF_ReadFile(void* hSessionHandle, unsigned char* pucFileName,
                                  unsigned int uiNameLen, unsigned int uiOffset,
                                  unsigned int* puiReadLength, unsigned char* pucBuffer);
SDF_API unsigned int SDF_WriteFile(void* hSessionHandle, unsigned char* pucFileName,
                                   unsigned int uiNameLen, unsigned int uiOffset,
                                   unsigned int uiWriteLength, unsigned char* pucBuffer);
SDF_API unsigned int SDF_DeleteFile(void* hSessionHandle, unsigned char* pucFileName,
                                    unsigned int uiNameLen);
/* *puiCertLength: at least 4096 on entry; the number of certificate bytes on exit. */
SDF_API unsigned int SDF_ExportCert_Ex(void* hSessionHandle, unsigned int uiValue1,
                                       unsigned int uiValue2, unsigned int uiValue3,
                                       unsigned char* pucCert, unsigned int* puiCertLength);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Record layouts are fixed: the library fills them field by field at these offsets. */
#if defined(__cplusplus)
#include <cstddef>
#define SDF_LAYOUT_CHECK(c, m) static_assert(c, m)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#include <stddef.h>
#define SDF_LAYOUT_CHECK(c, m) _Static_assert(c, m)
#endif
#ifdef SDF_LAYOUT_CHECK
SDF_LAYOUT_CHECK(sizeof(DEVICEINFO) == 100, "DEVICEINFO size");
SDF_LAYOUT_CHECK(offsetof(DEVICEINFO, DeviceName) == 40, "DEVICEINFO.DeviceName");
SDF_LAYOUT_CHECK(offsetof(DEVICEINFO, DeviceSerial) == 56, "DEVICEINFO.DeviceSerial");
SDF_LAYOUT_CHECK(offsetof(DEVICEINFO, DeviceVersion) == 72, "DEVICEINFO.DeviceVersion");
SDF_LAYOUT_CHECK(offsetof(DEVICEINFO, AsymAlgAbility) == 80, "DEVICEINFO.AsymAlgAbility");
SDF_LAYOUT_CHECK(offsetof(DEVICEINFO, BufferSize) == 96, "DEVICEINFO.BufferSize");
SDF_LAYOUT_CHECK(sizeof(RSArefPublicKey) == 516, "RSArefPublicKey size");
SDF_LAYOUT_CHECK(offsetof(RSArefPublicKey, e) == 260, "RSArefPublicKey.e");
SDF_LAYOUT_CHECK(sizeof(RSArefPrivateKey) == 1412, "RSArefPrivateKey size");
SDF_LAYOUT_CHECK(offsetof(RSArefPrivateKey, d) == 516, "RSArefPrivateKey.d");
SDF_LAYOUT_CHECK(offsetof(RSArefPrivateKey, prime) == 772, "RSArefPrivateKey.prime");
SDF_LAYOUT_CHECK(offsetof(RSArefPrivateKey, pexp) == 1028, "RSArefPrivateKey.pexp");
SDF_LAYOUT_CHECK(offsetof(RSArefPrivateKey, coef) == 1284, "RSArefPrivateKey.coef");
SDF_LAYOUT_CHECK(sizeof(ECCrefPublicKey) == 132, "ECCrefPublicKey size");
SDF_LAYOUT_CHECK(offsetof(ECCrefPublicKey, y) == 68, "ECCrefPublicKey.y");
SDF_LAYOUT_CHECK(sizeof(ECCrefPrivateKey) == 68, "ECCrefPrivateKey size");
SDF_LAYOUT_CHECK(sizeof(ECCSignature) == 128, "ECCSignature size");
SDF_LAYOUT_CHECK(offsetof(ECCSignature, s) == 64, "ECCSignature.s");
SDF_LAYOUT_CHECK(offsetof(ECCCipher, M) == 128, "ECCCipher.M");
SDF_LAYOUT_CHECK(offsetof(ECCCipher, L) == 160, "ECCCipher.L");
SDF_LAYOUT_CHECK(offsetof(ECCCipher, C) == ECCCipher_HEADER_SIZE, "ECCCipher.C");
#undef SDF_LAYOUT_CHECK
#endif

#endif /* CARDAPI_SDF_H */
