// The device as the USB worker sees it. The worker is handed one at its start: the program gives
// it the libusb-0.1 access (usb_libusb.h), tests a scripted stand-in.
#pragma once

#include <cstdint>

namespace bridge {

class UsbLink {
 public:
  virtual ~UsbLink() = default;
  // Refreshes the bus and device lists and opens the first device with our vendor and product.
  virtual bool find_and_open() = 0;
  // Claims interface 0 of the open device.
  virtual bool claim() = 0;
  // Bulk transfers on the open device: bytes moved, or the library's negative result.
  virtual int bulk_write(const uint8_t* data, int size, int timeout_ms) = 0;
  virtual int bulk_read(uint8_t* data, int size, int timeout_ms) = 0;
  // Releases interface 0 and closes the device.
  virtual void release_and_close() = 0;
  // Closes a device whose interface was not claimed.
  virtual void close() = 0;
};

}  // namespace bridge
