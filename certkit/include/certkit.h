/* certkit: a certificate store on the VMK5050 device's files, signatures with the device's own
 * SM2 key bound to a counter kept on the device, and the text encodings that carry them.
 *
 * Every function returns 0 on success. A failing cardapi call is returned OR-ed with the stage bits
 * of the step that made it (CERTKIT_STAGE_*), so the step can be read back from the low 12 bits
 * and bits 12..15; the library's own refusals are the CERTKIT_* codes below. */
#ifndef CERTKIT_H
#define CERTKIT_H

#include <stdint.h>

/* A build may define its own export marker (the DLL build marks the exports for its export
 * table). */
#if !defined(CERTKIT_EXPORT)
#if defined(__GNUC__)
#define CERTKIT_EXPORT __attribute__((visibility("default")))
#else
#define CERTKIT_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Stage bits OR-ed into a failing cardapi code. */
#define CERTKIT_STAGE_OPEN_DEVICE 0x100u
#define CERTKIT_STAGE_CLOSE_DEVICE 0x200u
#define CERTKIT_STAGE_OPEN_SESSION 0x300u
#define CERTKIT_STAGE_CREATE_FILE 0x500u
#define CERTKIT_STAGE_READ_FILE 0x700u
#define CERTKIT_STAGE_WRITE_FILE 0x800u
#define CERTKIT_STAGE_HASH_INIT 0x900u
#define CERTKIT_STAGE_HASH_UPDATE 0xA00u
#define CERTKIT_STAGE_HASH_FINAL 0xB00u
#define CERTKIT_STAGE_ACCESS_RIGHT 0xD00u
#define CERTKIT_STAGE_RELEASE_RIGHT 0xE00u
#define CERTKIT_STAGE_SIGN 0xF00u
#define CERTKIT_STAGE_VERIFY 0x1000u

/* The library's own codes. */
#define CERTKIT_CERT_FILE_OPEN 0xE100u      /* certificate file could not be opened */
#define CERTKIT_CERT_FILE_EMPTY 0xE200u     /* certificate file yielded no bytes */
#define CERTKIT_COUNTER_LOCK 0xE300u        /* counter lock could not be created */
#define CERTKIT_TOO_LONG 0xE400u            /* input whose text would not fit an int's count */
#define CERTKIT_LIST_LOCK 0xE500u           /* list lock could not be created */
#define CERTKIT_NOT_LISTED 0xE900u          /* serial not in the trusted list, or list just created */
#define CERTKIT_LIST_FULL 0xEA00u           /* trusted list full, or its walk passed the last slot */
#define CERTKIT_HEX_ODD 0xEB00u             /* hexadecimal text of odd length */
#define CERTKIT_HEX_BAD 0xEC00u             /* hexadecimal text holds a pair that is not hexadecimal */
#define CERTKIT_TEXT_TOO_SHORT 0xED00u      /* signature text shorter than its 148 trailing characters */
#define CERTKIT_SERIAL_ZERO 0xEE00u         /* an all-zero serial number cannot enter the trusted list */
#define CERTKIT_MISSING_ARGUMENT 0xEF00u    /* a required pointer argument is null */
#define CERTKIT_BASE64_SIZE 0xFFFFFFFFu     /* Base64 text area too small, or text of the wrong size */

/* Results of base64_encode / base64_decode. */
#define CERTKIT_BASE64_OK 0
#define CERTKIT_BASE64_MISSING 1  /* a required pointer is null; nothing written */
#define CERTKIT_BASE64_BAD_TEXT 2 /* a character outside the alphabet, or "=" inside the text */
#define CERTKIT_BASE64_TOO_LONG 3 /* data whose text would not fit an int's count; nothing written */

/* Sizes of the fixed records. */
#define CERTKIT_CERT_SIZE 144        /* certificate record */
#define CERTKIT_LISTED_CERT_SIZE 143 /* a record as GetAllCert delivers it (last byte dropped) */
#define CERTKIT_MAX_TRUSTED 112
#define CERTKIT_SERIAL_SIZE 6
#define CERTKIT_COUNTER_SIZE 4
#define CERTKIT_SIGNATURE_SIZE 64            /* r then s, 32 bytes each, big-endian */
#define CERTKIT_SIGNATURE_BLOCK_SIZE 74      /* counter, serial, signature */
#define CERTKIT_SIGNATURE_TEXT_CHARS 148     /* hexadecimal counter, serial, signature */
#define CERTKIT_SIGNATURE_BASE64_CHARS 100   /* Base64 of the 74-byte block */

/* Device handle: the cardapi device handle, opaque. */
CERTKIT_EXPORT uint32_t OpenDevice(void** device);
CERTKIT_EXPORT uint32_t CloseDevice(void* device);

/* Certificate files hold one 144-byte record; a shorter file is taken with zeros after it. */
CERTKIT_EXPORT uint32_t ImportRootCert(void* device, const char* path);
CERTKIT_EXPORT uint32_t ImportSelfCert(void* device, const char* path);
CERTKIT_EXPORT uint32_t ImportTrustedCert(void* device, const char* path);
CERTKIT_EXPORT uint32_t DeleteTrustedCertWithSn(void* device, const unsigned char* serial);

/* Lists the device certificate then every trusted certificate, 143 bytes each, into certs (which
 * must hold 143 * (1 + 112) bytes) when given; count receives their number and counter the four
 * bytes of the device's signature counter in file order. Each output may be null. */
CERTKIT_EXPORT uint32_t GetAllCert(void* device, unsigned char* certs, uint32_t* count,
                                   uint32_t* counter);

/* order == 0: the digest covers counter then data; any other value: data then counter. */
CERTKIT_EXPORT uint32_t GenerateSignatureWithDevicePrivateKey(void* device, uint32_t order,
                                                              const unsigned char* data,
                                                              uint32_t length,
                                                              unsigned char* counter,
                                                              unsigned char* serial,
                                                              unsigned char* signature);
CERTKIT_EXPORT uint32_t VerifySignatureWithTrustedCert(void* device, uint32_t order,
                                                       const unsigned char* data, uint32_t length,
                                                       const unsigned char* counter,
                                                       const unsigned char* serial,
                                                       const unsigned char* signature);
/* hex_data is NUL-terminated hexadecimal text; text_out must hold strlen(hex_data) + 149 bytes and
 * receives the text followed by the 148 signature characters and a NUL. */
CERTKIT_EXPORT uint32_t GenerateSignatureWithDevicePrivateKey_String(void* device, uint32_t order,
                                                                     const char* hex_data,
                                                                     char* text_out);
CERTKIT_EXPORT uint32_t VerifySignatureWithTrustedCert_String(void* device, uint32_t order,
                                                              const char* text);
/* size: the text area's size on entry (at least 100), the written length (100) on exit. The text
 * is not NUL-terminated. */
CERTKIT_EXPORT uint32_t Platform_CalculateSignature(void* device, uint32_t order,
                                                    const unsigned char* data, uint32_t length,
                                                    char* base64_out, uint32_t* size);
CERTKIT_EXPORT uint32_t Platform_VerifySignature(void* device, uint32_t order,
                                                 const unsigned char* data, uint32_t length,
                                                 const char* base64_text);
CERTKIT_EXPORT uint32_t CalcHash(void* device, uint32_t algorithm, const unsigned char* data,
                                 uint32_t length, unsigned char* digest, uint32_t* digest_length);
/* Self-test on the console; returns the character read at its end. */
CERTKIT_EXPORT int Test(void);

/* text must hold 4 * ceil(length / 3) characters; no NUL is written. */
CERTKIT_EXPORT unsigned char base64_encode(const unsigned char* data, int length, char* text,
                                           int* text_length);
/* data must hold 3 * ceil(length / 4) bytes. */
CERTKIT_EXPORT unsigned char base64_decode(const char* text, int length, unsigned char* data,
                                           int* data_length);
/* text must hold 2 * length + 1 characters: uppercase digits and a NUL. */
CERTKIT_EXPORT uint32_t Hex2Ascii(const unsigned char* data, int length, char* text);
/* data must hold length / 2 bytes; count receives the number converted (also on CERTKIT_HEX_BAD). */
CERTKIT_EXPORT uint32_t Ascii2Hex(const char* text, int length, unsigned char* data, int* count);

#ifdef __cplusplus
}
#endif

#endif /* CERTKIT_H */
