// The two baselines the full stack is compared with: a bare TCP request/reply on loopback, and the
// bare device link (what cardlink's USB worker does, without cardlink).
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// A loopback TCP server that answers every request frame with a 32-byte reply, one thread per
// connection, like a bridge with no device behind it.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  struct Impl;
  Impl* impl_;
};

// A request/reply client over TCP: one 0x4000 request for 32 bytes, one reply.
class FrameClient {
 public:
  explicit FrameClient(uint16_t port);
  ~FrameClient();
  bool round_trip();
  bool connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Direct connection to the virtual device's link socket, acting as the USB worker.
class DeviceLink {
 public:
  explicit DeviceLink(const std::string& socket_path);
  ~DeviceLink();
  bool connected() const { return fd_ >= 0; }
  // One idle write and one read.
  bool idle_cycle();
  // One 0x4000 request for 32 bytes, then idle cycles until its reply comes back.
  bool request_round_trip();

 private:
  bool cycle(const uint8_t* out, size_t out_len, uint32_t* reply_tag);
  int fd_ = -1;
  uint32_t next_tag_ = 1;
};

}  // namespace bench
