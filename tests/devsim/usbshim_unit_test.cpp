// The libusb-0.1 shim seen from cardlink's side, with the test acting as the device on either of
// its links: the SOCK_SEQPACKET socket, or the TCP link (CARDSIM_TCP) where each message carries
// its 4-byte big-endian length.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <usb.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/bytes.h"
#include "platform/net.h"

namespace {

enum class Link { kSeqpacket, kTcp };

class ShimTest : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/usbshim-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/dev.sock";
    setenv("CARDSIM_SOCKET", path_.c_str(), 1);
    if (tcp()) {
      // The port is reserved for the whole test, so that the device can come and go on it.
      reserve_ = socket(AF_INET, SOCK_STREAM, 0);
      int on = 1;
      setsockopt(reserve_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(reserve_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      port_ = platform::local_port(reserve_);
      setenv("CARDSIM_TCP", std::to_string(port_).c_str(), 1);
    } else {
      unsetenv("CARDSIM_TCP");
    }
    usb_init();
    usb_find_busses();
  }
  void TearDown() override {
    stop_device();
    if (reserve_ >= 0) close(reserve_);
    unsetenv("CARDSIM_TCP");
    std::filesystem::remove_all(dir_);
  }
  bool tcp() const { return GetParam() == Link::kTcp; }

  void start_device() {
    if (tcp()) {
      listener_ = reserve_;  // listening on the reserved port; given back by stop_device
      reserve_ = -1;
      ASSERT_EQ(listen(listener_, 4), 0);
      return;
    }
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
  }
  // Unplug: nothing accepts any more and the accepted link (if any) is closed.
  void stop_device() {
    if (link_ >= 0) close(link_);
    if (listener_ >= 0) close(listener_);
    link_ = listener_ = -1;
    unlink(path_.c_str());
  }
  int accept_link() {
    link_ = accept(listener_, nullptr, nullptr);
    return link_;
  }
  // One message from the device to the shim, and back.
  bool device_send(const char* data, size_t n) {
    std::vector<uint8_t> out;
    if (tcp()) {
      out.resize(4);
      frame::put_be32(out.data(), uint32_t(n));
    }
    out.insert(out.end(), data, data + n);
    return platform::sock_send_all(link_, out.data(), out.size());
  }
  long device_recv(std::vector<char>* buf) {
    if (!tcp()) return recv(link_, buf->data(), buf->size(), 0);
    uint8_t prefix[4];
    if (!platform::sock_recv_all(link_, prefix, 4)) return -1;
    const uint32_t n = frame::get_be32(prefix);
    if (n > buf->size() || !platform::sock_recv_all(link_, buf->data(), n)) return -1;
    return long(n);
  }

  static struct usb_device* listed_device() {
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
      for (struct usb_device* d = bus->devices; d; d = d->next)
        if (d->descriptor.idVendor == 0x2509 && d->descriptor.idProduct == 0xABCE) return d;
    return nullptr;
  }

  std::string dir_, path_;
  int reserve_ = -1;
  uint16_t port_ = 0;
  int listener_ = -1;
  int link_ = -1;
};

TEST_P(ShimTest, ListsTheDeviceOnlyWhileTheLinkAccepts) {
  usb_find_devices();
  EXPECT_EQ(listed_device(), nullptr);

  start_device();
  EXPECT_EQ(usb_find_devices(), 1);  // one change: the device appeared
  ASSERT_NE(listed_device(), nullptr);
  EXPECT_EQ(usb_find_devices(), 0);  // still there, nothing changed

  ASSERT_GE(accept_link(), 0);
  stop_device();
  EXPECT_EQ(usb_find_devices(), 1);  // gone
  EXPECT_EQ(listed_device(), nullptr);
}

TEST_P(ShimTest, TransfersReturnByteCountsOrNegativeErrno) {
  start_device();
  usb_find_devices();
  struct usb_device* dev = listed_device();
  ASSERT_NE(dev, nullptr);
  usb_dev_handle* h = usb_open(dev);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(usb_claim_interface(h, 0), 0);
  EXPECT_LT(usb_claim_interface(h, 1), 0);
  ASSERT_GE(accept_link(), 0);

  // Bulk OUT: one message of exactly the bytes written.
  std::vector<char> out(1024);
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(i * 7);
  EXPECT_EQ(usb_bulk_write(h, 0x01, out.data(), int(out.size()), 1000), 1024);
  std::vector<char> got(4096);
  ASSERT_EQ(device_recv(&got), 1024);
  EXPECT_EQ(0, std::memcmp(got.data(), out.data(), out.size()));

  // Bulk IN: the size of the message, truncated to the caller's buffer; what is cut off a message
  // does not reach the next read.
  std::vector<char> in(2048);
  ASSERT_TRUE(device_send(out.data(), 512));
  EXPECT_EQ(usb_bulk_read(h, 0x82, in.data(), 2048, 1000), 512);
  EXPECT_EQ(0, std::memcmp(in.data(), out.data(), 512));
  ASSERT_TRUE(device_send(out.data(), 1024));
  EXPECT_EQ(usb_bulk_read(h, 0x82, in.data(), 512, 1000), 512);
  ASSERT_TRUE(device_send(out.data() + 100, 512));
  EXPECT_EQ(usb_bulk_read(h, 0x82, in.data(), 2048, 1000), 512);
  EXPECT_EQ(0, std::memcmp(in.data(), out.data() + 100, 512));

  EXPECT_EQ(usb_bulk_read(h, 0x82, in.data(), 512, 50), -ETIMEDOUT);
  EXPECT_EQ(usb_bulk_write(h, 0x82, out.data(), 512, 1000), -EINVAL);  // an IN endpoint
  EXPECT_EQ(usb_bulk_read(h, 0x01, in.data(), 512, 1000), -EINVAL);   // an OUT endpoint

  // The device goes away: both directions report it.
  stop_device();
  EXPECT_EQ(usb_bulk_read(h, 0x82, in.data(), 512, 1000), -ENODEV);
  EXPECT_EQ(usb_bulk_write(h, 0x01, out.data(), 512, 1000), -ENODEV);
  EXPECT_NE(std::string(usb_strerror()), "");

  EXPECT_EQ(usb_release_interface(h, 0), 0);
  EXPECT_EQ(usb_close(h), 0);
  usb_find_devices();
  EXPECT_EQ(listed_device(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Links, ShimTest, ::testing::Values(Link::kSeqpacket, Link::kTcp),
                         [](const auto& info) {
                           return info.param == Link::kTcp ? "Tcp" : "Seqpacket";
                         });

}  // namespace
