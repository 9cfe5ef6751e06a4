// Device information and random numbers: SDF_GetDeviceInfo and SDF_GenerateRandom down to their
// command builders. pci_gen_random is also the source of every session key the library makes.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

inline constexpr uint32_t kDeviceInfoReplyLength = 80;
inline constexpr uint32_t kMaxRandomLength = 8192;
inline constexpr uint32_t kRandomChunk = 1984;  // keeps a reply within the 2048-byte frame

uint32_t PCI_GetDeviceInfo(SESSION_CONTEXT* session, DEVICEINFO* info);
uint32_t PCI_GenerateRandom(SESSION_CONTEXT* session, uint32_t length, uint8_t* out);

uint32_t pci_get_device_info(SESSION_CONTEXT* session, DEVICEINFO* info);
// length 1..8192, asked in multiples of 8 and chunks of 1984; out receives length bytes, and
// nothing at all on failure.
uint32_t pci_gen_random(SESSION_CONTEXT* session, uint32_t length, uint8_t* out);

uint32_t DEV_client_get_devinfo(platform::Socket sock, DEVICEINFO* info);
// One command for count bytes (4..1984).
uint32_t DEV_client_random_process(platform::Socket sock, uint8_t* out, uint32_t count);

}  // namespace cardapi
