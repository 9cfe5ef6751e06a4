/*
 * Reads and writes the 16-byte frame header in two byte orders: on TCP all four words are
 * little-endian, on USB marker and tag are little-endian but code and length big-endian.
 * to_device_header and to_client_header convert in place between them by swapping code and length;
 * the device direction also stamps the device marker and the sequence tag.
 */
#include "frame/frame.h"

namespace frame {

FrameHeader get_tcp_header(const uint8_t* f) {
  return {get_le32(f + kMarkerOffset), get_le32(f + kTagOffset), get_le32(f + kCodeOffset),
          get_le32(f + kLengthOffset)};
}

void put_tcp_header(uint8_t* f, const FrameHeader& h) {
  put_le32(f + kMarkerOffset, h.marker);
  put_le32(f + kTagOffset, h.tag);
  put_le32(f + kCodeOffset, h.code);
  put_le32(f + kLengthOffset, h.length);
}

FrameHeader get_usb_header(const uint8_t* f) {
  return {get_le32(f + kMarkerOffset), get_le32(f + kTagOffset), get_be32(f + kCodeOffset),
          get_be32(f + kLengthOffset)};
}

void put_usb_header(uint8_t* f, const FrameHeader& h) {
  put_le32(f + kMarkerOffset, h.marker);
  put_le32(f + kTagOffset, h.tag);
  put_be32(f + kCodeOffset, h.code);
  put_be32(f + kLengthOffset, h.length);
}

void to_device_header(uint8_t* f, uint32_t seq) {
  put_le32(f + kMarkerOffset, kDeviceMarker);
  put_le32(f + kTagOffset, seq);
  put_le32(f + kCodeOffset, byte_swap32(get_le32(f + kCodeOffset)));
  put_le32(f + kLengthOffset, byte_swap32(get_le32(f + kLengthOffset)));
}

void to_client_header(uint8_t* f) {
  put_le32(f + kCodeOffset, byte_swap32(get_le32(f + kCodeOffset)));
  put_le32(f + kLengthOffset, byte_swap32(get_le32(f + kLengthOffset)));
}

// An empty frame still takes one block; 513 bytes round up to 1024.
size_t usb_transfer_size(size_t n) {
  if (n == 0) return kUsbBlock;
  return (n + kUsbBlock - 1) / kUsbBlock * kUsbBlock;
}

// Marker, tag and length are zero, so the client reads only the word.
std::array<uint8_t, kHeaderSize> bridge_error_frame(uint32_t word) {
  std::array<uint8_t, kHeaderSize> f{};
  put_tcp_header(f.data(), FrameHeader{0, 0, word, 0});
  return f;
}

}  // namespace frame
