// libusb 0.1 as cardlink sees it, backed by the virtual device: one bus with one device
// (0x2509:0xABCE) that is listed only while the device's link accepts a connection (link.h). Every
// export is noexcept and returns a code; nothing else leaves the library (exports.map on Linux,
// libusb0.def for the Windows libusb0.dll, whose structures come from bridge/libusb0/usb.h).
#include <errno.h>
#include <stdio.h>
#include <string.h>
// The library's own interface is the one thing it exports; all else stays hidden.
#pragma GCC visibility push(default)
#include <usb.h>
#pragma GCC visibility pop

#include <mutex>
#include <new>

#include "devsim/usbshim/link.h"
#include "frame/protocol.h"

// The handle owns one link connection, taken from the spare or made in usb_open and closed only by
// usb_close; device always points at the single g_device.
struct usb_dev_handle {
  usbshim::Connection link;  // owned; used only by the thread that uses the handle
  struct usb_device* device = nullptr;
};

// Null until usb_find_busses runs after usb_init; from then on it points at the one bus, whose
// device list usb_find_devices fills or empties.
struct usb_bus* usb_busses = nullptr;

namespace {


// Serialises enumeration, open and close; transfers on a handle do not take it.
std::mutex g_mu;
// All guarded by g_mu.
usb_bus g_bus;
// Filled once in usb_init; usb_open recognises the device only by this address.
struct usb_device g_device;
bool g_initialised = false;
bool g_bus_listed = false;
bool g_device_listed = false;
usbshim::Connection g_spare;  // made by usb_find_devices, waiting for usb_open
int g_open_handles = 0;       // a handle holds the link, so the device stays listed

usb_endpoint_descriptor g_endpoints[2];
usb_interface_descriptor g_altsetting;
usb_interface g_interface;
usb_config_descriptor g_config;

// Each thread sees the text of its own last failure through usb_strerror; a later success leaves
// it unchanged.
thread_local char t_error[160] = "no error";

void set_error(const char* text) { snprintf(t_error, sizeof t_error, "%s", text); }

// Takes a negative errno, records the call name with strerror of its positive value, and returns
// the same code, so callers can write return fail(...).
int fail(int rc, const char* what) {
  snprintf(t_error, sizeof t_error, "%s: %s", what, strerror(-rc));
  return rc;
}

// Zeroes g_device and g_bus before filling them, so any field not set here reads as zero.
void build_descriptors_locked() {
  g_endpoints[0] = usb_endpoint_descriptor{};
  g_endpoints[0].bLength = USB_DT_ENDPOINT_SIZE;
  g_endpoints[0].bDescriptorType = USB_DT_ENDPOINT;
  // Endpoint 1 with bit 0x80 clear is the bulk OUT pipe; the copy below changes only the address,
  // to 0x82, endpoint 2 with bit 0x80 set, the IN pipe.
  g_endpoints[0].bEndpointAddress = 0x01;
  g_endpoints[0].bmAttributes = USB_ENDPOINT_TYPE_BULK;
  g_endpoints[0].wMaxPacketSize = 512;
  g_endpoints[1] = g_endpoints[0];
  g_endpoints[1].bEndpointAddress = 0x82;

  g_altsetting = usb_interface_descriptor{};
  g_altsetting.bLength = USB_DT_INTERFACE_SIZE;
  g_altsetting.bDescriptorType = USB_DT_INTERFACE;
  g_altsetting.bInterfaceNumber = frame::kUsbInterface;
  g_altsetting.bNumEndpoints = 2;
  g_altsetting.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
  g_altsetting.endpoint = g_endpoints;
  g_interface.altsetting = &g_altsetting;
  g_interface.num_altsetting = 1;

  g_config = usb_config_descriptor{};
  g_config.bLength = USB_DT_CONFIG_SIZE;
  g_config.bDescriptorType = USB_DT_CONFIG;
  // With the standard sizes of 9, 9 and 7 bytes this is 9 + 9 + 2 * 7 = 32 bytes for the
  // configuration, interface and both endpoint descriptors.
  g_config.wTotalLength = USB_DT_CONFIG_SIZE + USB_DT_INTERFACE_SIZE + 2 * USB_DT_ENDPOINT_SIZE;
  g_config.bNumInterfaces = 1;
  g_config.bConfigurationValue = 1;
  // USB requires bit 7 set here; MaxPower counts 2 mA units, so 50 means 100 mA.
  g_config.bmAttributes = 0x80;
  g_config.MaxPower = 50;
  g_config.interface = &g_interface;

  memset(&g_device, 0, sizeof g_device);
  snprintf(g_device.filename, sizeof g_device.filename, "001");
  g_device.bus = &g_bus;
  g_device.descriptor.bLength = USB_DT_DEVICE_SIZE;
  g_device.descriptor.bDescriptorType = USB_DT_DEVICE;
  g_device.descriptor.bcdUSB = 0x0200;
  g_device.descriptor.bDeviceClass = USB_CLASS_VENDOR_SPEC;
  g_device.descriptor.bMaxPacketSize0 = 64;
  g_device.descriptor.idVendor = frame::kUsbVendorId;
  g_device.descriptor.idProduct = frame::kUsbProductId;
  g_device.descriptor.bcdDevice = 0x0100;
  g_device.descriptor.bNumConfigurations = 1;
  g_device.config = &g_config;
  g_device.devnum = 1;

  memset(&g_bus, 0, sizeof g_bus);
  snprintf(g_bus.dirname, sizeof g_bus.dirname, "001");
  g_bus.location = 1;
}

// A handle whose link has been closed is refused with -EINVAL by each call that checks it.
bool valid_handle(usb_dev_handle* h) { return h != nullptr && h->link.is_open(); }

}  // namespace

extern "C" {

// Idempotent: the descriptors are built on the first call only, and enumeration and usb_open do
// nothing or fail until it has run.
void usb_init(void) noexcept {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_initialised) return;
  build_descriptors_locked();
  g_initialised = true;
}

void usb_set_debug(int) noexcept {}

char* usb_strerror(void) noexcept { return t_error; }

// Returns 1 the first time after usb_init, counting the newly seen bus, and 0 afterwards.
int usb_find_busses(void) noexcept {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_initialised) return 0;
  usb_busses = &g_bus;
  if (g_bus_listed) return 0;
  g_bus_listed = true;
  return 1;
}

// Presence is probed by connecting to the device's link, and the connection is kept in g_spare for
// usb_open; with a handle open the device counts as present without a probe. The result is 1 when
// the listing changed: the first call connects and returns 1, the next finds the spare alive and
// returns 0, and once the device stops the dead spare is closed, the reconnect fails and the call
// returns 1 with the bus emptied.
int usb_find_devices(void) noexcept {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_initialised || !g_bus_listed) return 0;
  bool present = g_open_handles > 0;
  if (!present) {
    if (g_spare.is_open() && !g_spare.alive()) g_spare.close();
    if (!g_spare.is_open()) g_spare = usbshim::Connection::connect();
    present = g_spare.is_open();
  }
  int changes = present != g_device_listed ? 1 : 0;
  g_device_listed = present;
  g_bus.devices = present ? &g_device : nullptr;
  return changes;
}

struct usb_bus* usb_get_busses(void) noexcept {
  std::lock_guard<std::mutex> lock(g_mu);
  return usb_busses;
}

usb_dev_handle* usb_open(struct usb_device* dev) noexcept {
  std::lock_guard<std::mutex> lock(g_mu);
  if (dev != &g_device || !g_initialised) {
    set_error("usb_open: no such device");
    return nullptr;
  }
  // The spare is moved out under the lock, so two opens never share one connection; a spare the
  // device has since closed is dropped and a new connection is tried.
  usbshim::Connection link = g_spare;
  g_spare = {};
  if (link.is_open() && !link.alive()) link.close();
  if (!link.is_open()) link = usbshim::Connection::connect();
  if (!link.is_open()) {
    set_error("usb_open: the device is not present");
    return nullptr;
  }
  // nothrow, because no exception may leave a noexcept export; on failure the connection is closed
  // rather than kept.
  usb_dev_handle* h = new (std::nothrow) usb_dev_handle;
  if (h == nullptr) {
    link.close();
    set_error("usb_open: out of memory");
    return nullptr;
  }
  h->link = link;
  h->device = dev;
  ++g_open_handles;
  return h;
}

// The handle is freed and must not be used again; the lower count lets the next usb_find_devices
// probe the device again.
int usb_close(usb_dev_handle* dev) noexcept {
  if (dev == nullptr) return -EINVAL;
  std::lock_guard<std::mutex> lock(g_mu);
  dev->link.close();
  --g_open_handles;
  delete dev;
  return 0;
}

struct usb_device* usb_device(usb_dev_handle* dev) noexcept {
  return dev ? dev->device : nullptr;
}

int usb_claim_interface(usb_dev_handle* dev, int interface) noexcept {
  if (!valid_handle(dev)) return fail(-EINVAL, "usb_claim_interface");
  if (interface != frame::kUsbInterface) return fail(-ENOENT, "usb_claim_interface");
  return 0;
}

int usb_release_interface(usb_dev_handle* dev, int interface) noexcept {
  if (!valid_handle(dev)) return fail(-EINVAL, "usb_release_interface");
  if (interface != frame::kUsbInterface) return fail(-ENOENT, "usb_release_interface");
  return 0;
}

// Any address with bit 0x80 clear counts as OUT; the timeout goes to the link unchanged, and a
// negative errno from it is also recorded for usb_strerror.
int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) noexcept {
  if (!valid_handle(dev) || (ep & USB_ENDPOINT_DIR_MASK) != 0)
    return fail(-EINVAL, "usb_bulk_write");
  int rc = dev->link.ops->send(dev->link.fd, bytes, size, timeout);
  return rc < 0 ? fail(rc, "usb_bulk_write") : rc;
}

// Bit 0x80 must be set here; a message longer than size comes back truncated to size.
int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) noexcept {
  if (!valid_handle(dev) || (ep & USB_ENDPOINT_DIR_MASK) == 0)
    return fail(-EINVAL, "usb_bulk_read");
  int rc = dev->link.ops->recv(dev->link.fd, bytes, size, timeout);
  return rc < 0 ? fail(rc, "usb_bulk_read") : rc;
}

// The rest of the 0.1 interface: the virtual device has no control, interrupt or string
// endpoints, so these either succeed without effect or say that they are not supported.
int usb_interrupt_write(usb_dev_handle*, int, const char*, int, int) noexcept {
  return fail(-ENOSYS, "usb_interrupt_write");
}
int usb_interrupt_read(usb_dev_handle*, int, char*, int, int) noexcept {
  return fail(-ENOSYS, "usb_interrupt_read");
}
int usb_control_msg(usb_dev_handle*, int, int, int, int, char*, int, int) noexcept {
  return fail(-ENOSYS, "usb_control_msg");
}
int usb_get_string(usb_dev_handle*, int, int, char*, size_t) noexcept {
  return fail(-ENOSYS, "usb_get_string");
}
int usb_get_string_simple(usb_dev_handle*, int, char*, size_t) noexcept {
  return fail(-ENOSYS, "usb_get_string_simple");
}
int usb_get_descriptor(usb_dev_handle*, unsigned char, unsigned char, void*, int) noexcept {
  return fail(-ENOSYS, "usb_get_descriptor");
}
int usb_get_descriptor_by_endpoint(usb_dev_handle*, int, unsigned char, unsigned char, void*,
                                   int) noexcept {
  return fail(-ENOSYS, "usb_get_descriptor_by_endpoint");
}
// Only configuration 1 exists, matching bConfigurationValue, and usb_set_altinterface below
// accepts only altsetting 0.
int usb_set_configuration(usb_dev_handle* dev, int configuration) noexcept {
  if (!valid_handle(dev)) return fail(-EINVAL, "usb_set_configuration");
  return configuration == 1 ? 0 : fail(-EINVAL, "usb_set_configuration");
}
int usb_set_altinterface(usb_dev_handle* dev, int alternate) noexcept {
  if (!valid_handle(dev)) return fail(-EINVAL, "usb_set_altinterface");
  return alternate == 0 ? 0 : fail(-EINVAL, "usb_set_altinterface");
}
int usb_resetep(usb_dev_handle* dev, unsigned int) noexcept {
  return valid_handle(dev) ? 0 : fail(-EINVAL, "usb_resetep");
}
int usb_clear_halt(usb_dev_handle* dev, unsigned int) noexcept {
  return valid_handle(dev) ? 0 : fail(-EINVAL, "usb_clear_halt");
}
int usb_reset(usb_dev_handle* dev) noexcept {
  return valid_handle(dev) ? 0 : fail(-EINVAL, "usb_reset");
}
// ENODATA reports that no kernel driver holds the interface, so there is nothing to detach.
int usb_get_driver_np(usb_dev_handle*, int, char*, unsigned int) noexcept {
  return fail(-ENODATA, "usb_get_driver_np");
}
int usb_detach_kernel_driver_np(usb_dev_handle*, int) noexcept {
  return fail(-ENODATA, "usb_detach_kernel_driver_np");
}

}  // extern "C"
