/*
 * Checks the frame helpers byte by byte: header rewriting between the TCP and USB layouts, the
 * bridge error frame, USB transfer sizing, and the bounded byte readers and writers.
 */
#include "frame/frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FrameHeader, CodeBytesOnTcpAndUsb) {
  uint8_t f[frame::kMaxFrame] = {};
  frame::put_tcp_header(f, {0, 0, 0x4000, 5});
  // On TCP the code is stored big-endian at bytes 8 to 11; after the USB rewrite the same code
  // sits there little-endian.
  EXPECT_EQ(std::vector<uint8_t>(f + 8, f + 12), (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x00}));
  f[16] = 0xAB;  // payload must survive both rewrites

  // The tag is supplied to the device rewrite and must come back unchanged in the TCP header after
  // to_client_header.
  frame::to_device_header(f, 5000001);
  EXPECT_EQ(std::vector<uint8_t>(f, f + 4), (std::vector<uint8_t>{0x22, 0x22, 0x22, 0x22}));
  EXPECT_EQ(frame::get_le32(f + 4), 5000001u);
  EXPECT_EQ(std::vector<uint8_t>(f + 8, f + 12), (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x00}));
  EXPECT_EQ(frame::get_usb_header(f).length, 5u);

  frame::to_client_header(f);
  auto h = frame::get_tcp_header(f);
  EXPECT_EQ(h.code, 0x4000u);
  EXPECT_EQ(h.length, 5u);
  EXPECT_EQ(h.tag, 5000001u);
  EXPECT_EQ(f[16], 0xAB);
}

TEST(FrameHeader, BridgeErrorFrameBytes) {
  auto f = frame::bridge_error_frame(frame::kBridgeBusy);
  const std::array<uint8_t, 16> want = {0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x00, 0xF0, 0, 0, 0, 0};
  EXPECT_EQ(f, want);
}

TEST(FrameHeader, UsbTransferRounding) {
  const struct {
    size_t frame_bytes, transfer;
  } cases[] = {{16, 512}, {512, 512}, {513, 1024}, {1024, 1024}, {1025, 1536}, {2048, 2048}};
  // Sizes round up to a multiple of 512, with 512 as the least: 513 becomes 1024 and 1025 becomes
  // 1536.
  for (const auto& c : cases) EXPECT_EQ(frame::usb_transfer_size(c.frame_bytes), c.transfer) << c.frame_bytes;
}

TEST(ByteViews, RefuseToRunPastTheirEnd) {
  uint8_t buf[6] = {};
  frame::ByteWriter w(buf, sizeof buf);
  w.put_be32(0x01020304).put_be16(0x0506);
  EXPECT_TRUE(w.ok());
  // A write that does not fit sets the failed state and adds nothing, so size stays 6.
  w.put_u8(7);
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(w.size(), 6u);

  frame::ByteReader r(buf, sizeof buf);
  EXPECT_EQ(r.get_be32(), 0x01020304u);
  EXPECT_EQ(r.get_le32(), 0u);  // only two bytes left
  EXPECT_FALSE(r.ok());
}

}  // namespace
