// Device information: SDF_GetDeviceInfo down to its command builder.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

inline constexpr uint32_t kDeviceInfoReplyLength = 80;

uint32_t PCI_GetDeviceInfo(SESSION_CONTEXT* session, DEVICEINFO* info);
uint32_t pci_get_device_info(SESSION_CONTEXT* session, DEVICEINFO* info);
uint32_t DEV_client_get_devinfo(platform::Socket sock, DEVICEINFO* info);

}  // namespace cardapi
