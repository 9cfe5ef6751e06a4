// The libusb-0.1 shim seen from cardlink's side, with the test acting as the device on the
// SOCK_SEQPACKET socket.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <usb.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ShimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/usbshim-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/dev.sock";
    setenv("CARDSIM_SOCKET", path_.c_str(), 1);
    usb_init();
    usb_find_busses();
  }
  void TearDown() override {
    stop_device();
    std::filesystem::remove_all(dir_);
  }

  void start_device() {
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

  static struct usb_device* listed_device() {
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
      for (struct usb_device* d = bus->devices; d; d = d->next)
        if (d->descriptor.idVendor == 0x2509 && d->descriptor.idProduct == 0xABCE) return d;
    return nullptr;
  }

  std::string dir_, path_;
  int listener_ = -1;
  int link_ = -1;
};

TEST_F(ShimTest, ListsTheDeviceOnlyWhileTheSocketAccepts) {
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

TEST_F(ShimTest, TransfersReturnByteCountsOrNegativeErrno) {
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
  ASSERT_EQ(recv(link_, got.data(), got.size(), 0), 1024);
  EXPECT_EQ(0, std::memcmp(got.data(), out.data(), out.size()));

  // Bulk IN: the size of the message, truncated to the caller's buffer.
  std::vector<char> in(2048);
  ASSERT_EQ(send(link_, out.data(), 512, 0), 512);
  EXPECT_EQ(usb_bulk_read(h, 0x82, in.data(), 2048, 1000), 512);
  EXPECT_EQ(0, std::memcmp(in.data(), out.data(), 512));
  ASSERT_EQ(send(link_, out.data(), 1024, 0), 1024);
  EXPECT_EQ(usb_bulk_read(h, 0x82, in.data(), 512, 1000), 512);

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

}  // namespace
