#include "devsim/usbshim/link.h"

namespace usbshim {

// Windows has no seqpacket sockets: libusb0.dll reaches cardsim over TCP only.
const LinkOps& current_link() { return kTcpLink; }

}  // namespace usbshim
