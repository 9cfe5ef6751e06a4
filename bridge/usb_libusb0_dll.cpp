// The USB library on Windows: libusb-win32's libusb0.dll, loaded at run time. cardlink.exe builds
// without that library's SDK and starts without the DLL; until the DLL can be loaded it behaves
// as with no device attached, and says once in the service log which library is missing.
#include <usb.h>

#include <string>

#include "bridge/service_log.h"
#include "bridge/usb_libusb.h"
#include "frame/protocol.h"
#include "platform/shared_library.h"

namespace bridge {

namespace {

constexpr const char* kLibraryName = "libusb0.dll";

// The calls cardlink makes, resolved from the DLL by name.
struct Libusb0 {
  decltype(&::usb_init) init = nullptr;
  decltype(&::usb_find_busses) find_busses = nullptr;
  decltype(&::usb_find_devices) find_devices = nullptr;
  decltype(&::usb_get_busses) get_busses = nullptr;
  decltype(&::usb_open) open = nullptr;
  decltype(&::usb_claim_interface) claim_interface = nullptr;
  decltype(&::usb_bulk_write) bulk_write = nullptr;
  decltype(&::usb_bulk_read) bulk_read = nullptr;
  decltype(&::usb_release_interface) release_interface = nullptr;
  decltype(&::usb_close) close = nullptr;
};

template <class F>
bool resolve(const platform::SharedLibrary& lib, const char* name, F* fn) {
  *fn = reinterpret_cast<F>(lib.symbol(name));
  return *fn != nullptr;
}

class Libusb0DllLink final : public UsbLink {
 public:
  ~Libusb0DllLink() override { close(); }

  bool find_and_open() override {
    if (!load()) return false;
    usb_.find_busses();
    usb_.find_devices();
    for (usb_bus* bus = usb_.get_busses(); bus != nullptr; bus = bus->next) {
      for (struct usb_device* dev = bus->devices; dev != nullptr; dev = dev->next) {
        if (dev->descriptor.idVendor != frame::kUsbVendorId ||
            dev->descriptor.idProduct != frame::kUsbProductId)
          continue;
        handle_ = usb_.open(dev);
        if (handle_ != nullptr) return true;
      }
    }
    return false;
  }

  bool claim() override {
    return handle_ != nullptr && usb_.claim_interface(handle_, frame::kUsbInterface) == 0;
  }

  int bulk_write(const uint8_t* data, int size, int timeout_ms) override {
    return usb_.bulk_write(handle_, frame::kUsbEndpointOut, reinterpret_cast<const char*>(data),
                           size, timeout_ms);
  }

  int bulk_read(uint8_t* data, int size, int timeout_ms) override {
    return usb_.bulk_read(handle_, frame::kUsbEndpointIn, reinterpret_cast<char*>(data), size,
                          timeout_ms);
  }

  void release_and_close() override {
    if (handle_ == nullptr) return;
    usb_.release_interface(handle_, frame::kUsbInterface);
    close();
  }

  void close() override {
    if (handle_ == nullptr) return;
    usb_.close(handle_);
    handle_ = nullptr;
  }

 private:
  // Loads the DLL and initialises it once; tried again at every search until it succeeds, so
  // that a driver installed while the service runs is taken up without a restart.
  bool load() {
    if (usb_.init != nullptr) return true;
    const char* missing = nullptr;
    if (!lib_.open(kLibraryName)) {
      report_once("Error: cannot load the USB library " + std::string(kLibraryName) + " (" +
                  lib_.error() + ").\n");
      return false;
    }
    Libusb0 fns;
    if (!resolve(lib_, "usb_find_busses", &fns.find_busses)) missing = "usb_find_busses";
    else if (!resolve(lib_, "usb_find_devices", &fns.find_devices)) missing = "usb_find_devices";
    else if (!resolve(lib_, "usb_get_busses", &fns.get_busses)) missing = "usb_get_busses";
    else if (!resolve(lib_, "usb_open", &fns.open)) missing = "usb_open";
    else if (!resolve(lib_, "usb_claim_interface", &fns.claim_interface)) missing = "usb_claim_interface";
    else if (!resolve(lib_, "usb_bulk_write", &fns.bulk_write)) missing = "usb_bulk_write";
    else if (!resolve(lib_, "usb_bulk_read", &fns.bulk_read)) missing = "usb_bulk_read";
    else if (!resolve(lib_, "usb_release_interface", &fns.release_interface)) missing = "usb_release_interface";
    else if (!resolve(lib_, "usb_close", &fns.close)) missing = "usb_close";
    else if (!resolve(lib_, "usb_init", &fns.init)) missing = "usb_init";
    if (missing != nullptr) {
      lib_.close();
      report_once("Error: the USB library " + std::string(kLibraryName) + " lacks " + missing +
                  ".\n");
      return false;
    }
    fns.init();
    usb_ = fns;
    return true;
  }

  void report_once(const std::string& message) {
    if (reported_) return;
    reported_ = true;
    service_log(kLogError, "%s", message.c_str());
  }

  platform::SharedLibrary lib_;
  Libusb0 usb_;  // all set once the DLL is loaded; init set last
  bool reported_ = false;
  usb_dev_handle* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<UsbLink> make_libusb_link() { return std::make_unique<Libusb0DllLink>(); }

}  // namespace bridge
