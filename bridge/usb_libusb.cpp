// The one file that calls libusb 0.1.
#include <usb.h>

#include "bridge/usb_libusb.h"
#include "frame/protocol.h"

namespace bridge {

namespace {

// The libusb-0.1 UsbLink: handle_ holds the one opened device, or null while none is open.
class LibusbLink final : public UsbLink {
 public:
  LibusbLink() { usb_init(); }
  ~LibusbLink() override {
    if (handle_ != nullptr) usb_close(handle_);
  }

  bool find_and_open() override {
    // The lists are refreshed on every call, so a device attached between searches is found.
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
      for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
        if (dev->descriptor.idVendor != frame::kUsbVendorId || dev->descriptor.idProduct != frame::kUsbProductId)
          continue;
        handle_ = usb_open(dev);
        // A matching device that fails to open is passed over, and the search goes on to the next
        // one.
        if (handle_ != nullptr) return true;
      }
    }
    return false;
  }

  bool claim() override { return handle_ != nullptr && usb_claim_interface(handle_, frame::kUsbInterface) == 0; }

  int bulk_write(const uint8_t* data, int size, int timeout_ms) override {
    return usb_bulk_write(handle_, frame::kUsbEndpointOut, reinterpret_cast<const char*>(data), size, timeout_ms);
  }

  int bulk_read(uint8_t* data, int size, int timeout_ms) override {
    return usb_bulk_read(handle_, frame::kUsbEndpointIn, reinterpret_cast<char*>(data), size, timeout_ms);
  }

  // The interface is released before the handle is closed; with no open device nothing happens.
  void release_and_close() override {
    if (handle_ == nullptr) return;
    usb_release_interface(handle_, frame::kUsbInterface);
    close();
  }

  void close() override {
    if (handle_ == nullptr) return;
    usb_close(handle_);
    // Cleared so that the destructor and a second close do not close the handle again.
    handle_ = nullptr;
  }

 private:
  usb_dev_handle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<UsbLink> make_libusb_link() { return std::make_unique<LibusbLink>(); }

}  // namespace bridge
