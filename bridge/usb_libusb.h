// The libusb-0.1 device access. Built into the cardlink program only, so that nothing else links
// the USB library.
#pragma once

#include <memory>

#include "bridge/usb_link.h"

namespace bridge {

// Initialises the library; the link finds the device by our vendor and product.
std::unique_ptr<UsbLink> make_libusb_link();

}  // namespace bridge
