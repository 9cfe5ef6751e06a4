// Device files and certificate export: the PCI_ functions, their pci_ wrappers and the two
// command builders behind SDF_CreateFile, SDF_ReadFile, SDF_WriteFile, SDF_DeleteFile and
// SDF_ExportCert_Ex.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"

namespace cardapi {


inline constexpr uint32_t kFileNameField = 128;
inline constexpr uint32_t kMaxFileSize = 0x10000;
inline constexpr uint32_t kMaxWriteEnd = 4096;  // offset + length of a write
inline constexpr uint32_t kMaxReadReply = 8192;
// Data bytes that one write frame carries: 2032 payload bytes less the 136-byte head.
inline constexpr uint32_t kMaxWriteData = 1896;
inline constexpr uint32_t kMinCertBuffer = 0x1000;

// Selectors of the file command builder; they never leave the library.
inline constexpr int kFileCreate = 11;
inline constexpr int kFileWrite = 12;
inline constexpr int kFileRead = 13;
inline constexpr int kFileDelete = 14;
inline constexpr int kCertExport = 47;

uint32_t PCI_CreateFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                        uint32_t size);
uint32_t PCI_ReadFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                      uint32_t offset, uint32_t* length, uint8_t* buffer);
uint32_t PCI_WriteFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                       uint32_t offset, uint32_t length, const uint8_t* buffer);
uint32_t PCI_DeleteFile(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len);
uint32_t PCI_ExportCert_Ex(SESSION_CONTEXT* s, uint32_t value1, uint32_t value2, uint32_t value3,
                           uint8_t* cert, uint32_t* cert_length);

uint32_t pci_create_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                         uint32_t size);
uint32_t pci_read_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                       uint32_t offset, uint32_t* length, uint8_t* buffer);
uint32_t pci_write_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len,
                        uint32_t offset, uint32_t length, const uint8_t* buffer);
uint32_t pci_delete_file(SESSION_CONTEXT* s, const uint8_t* name, uint32_t name_len);
uint32_t pci_export_cert(SESSION_CONTEXT* s, uint32_t value1, uint32_t value2, uint32_t value3,
                         uint8_t* cert, uint32_t* cert_length);

// One file command. value: the file size (create) or the offset (read, write). length: the data
// length (write) or the requested length in, the bytes read out (read). buffer: the data to
// write or the place for the data read. Unused arguments are ignored.
uint32_t DEV_client_file_process(platform::Socket sock, int selector, const uint8_t* name,
                                 uint32_t name_len, uint32_t value, uint32_t* length,
                                 uint8_t* buffer);
// The certificate export command (selector kCertExport). *cert_length: the room in cert on
// entry, the certificate's length on exit.
uint32_t DEV_client_cert_process(platform::Socket sock, int selector, uint32_t value1,
                                 uint32_t value2, uint32_t value3, uint8_t* cert,
                                 uint32_t* cert_length);

}  // namespace cardapi
