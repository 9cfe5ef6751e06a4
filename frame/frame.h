// The frame that carries every command and reply, between cardapi and cardlink (TCP) and between
// cardlink and the device (USB bulk transfers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "frame/bytes.h"
#include "frame/protocol.h"

namespace frame {

inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kMaxPayload = 2032;
inline constexpr size_t kMaxFrame = kHeaderSize + kMaxPayload;  // 2048
inline constexpr size_t kUsbBlock = 512;
inline constexpr uint32_t kDeviceMarker = 0x22222222;

// Offsets of the four header words.
inline constexpr size_t kMarkerOffset = 0;
inline constexpr size_t kTagOffset = 4;
inline constexpr size_t kCodeOffset = 8;
inline constexpr size_t kLengthOffset = 12;

struct FrameHeader {
  uint32_t marker = 0;
  uint32_t tag = 0;
  uint32_t code = 0;
  uint32_t length = 0;
};

// Header as it stands on TCP: all four words little-endian.
FrameHeader get_tcp_header(const uint8_t* frame);
void put_tcp_header(uint8_t* frame, const FrameHeader& h);

// Header as it stands on USB: marker and tag as on TCP, code and length big-endian.
FrameHeader get_usb_header(const uint8_t* frame);
void put_usb_header(uint8_t* frame, const FrameHeader& h);

// Request towards the device: marker 0x22222222, tag = seq, code and length byte-swapped.
// The payload is not touched.
void to_device_header(uint8_t* frame, uint32_t seq);
// Reply towards the client: code and length byte-swapped back, marker and tag as received.
void to_client_header(uint8_t* frame);

// Size of the bulk transfer that carries an n-byte frame: n rounded up to whole 512-byte blocks
// (at least one block).
size_t usb_transfer_size(size_t n);

// The 16-byte header-only frame with which cardlink answers a client itself.
std::array<uint8_t, kHeaderSize> bridge_error_frame(uint32_t word);

}  // namespace frame
