/*
 * Provides the two baselines. EchoServer accepts loopback TCP connections and gives each one a
 * thread that reads a frame header and payload, then answers with a header announcing 32 bytes;
 * FrameClient sends a random request and reads that reply. DeviceLink talks seqpacket directly to
 * the device's link socket: each cycle writes one block and reads a reply whose full size comes
 * from its header. request_round_trip tags a request and keeps running idle cycles until a reply
 * carrying that tag comes back.
 */
#include "bench/links.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "platform/net.h"

namespace bench {

namespace {

constexpr uint32_t kRandomBytes = 32;

}  // namespace

struct EchoServer::Impl {
  std::thread acceptor;
  std::mutex mu;
  std::vector<int> connections;  // guarded by mu
  std::vector<std::thread> workers;  // guarded by mu
};

EchoServer::EchoServer() : impl_(new Impl) {
  listener_ = platform::tcp_listen("127.0.0.1", 0, nullptr);
  port_ = platform::local_port(listener_);
  impl_->acceptor = std::thread([this] {
    for (;;) {
      int c = platform::tcp_accept(listener_);
      // The destructor's shutdown of the listener makes accept fail, which ends this loop.
      if (c < 0) return;  // listener shut down
      std::lock_guard<std::mutex> lock(impl_->mu);
      impl_->connections.push_back(c);
      impl_->workers.emplace_back([c] {
        uint8_t buf[frame::kMaxFrame] = {};
        for (;;) {
          if (!platform::sock_recv_all(c, buf, frame::kHeaderSize)) return;
          auto h = frame::get_tcp_header(buf);
          // A length above kMaxPayload ends the worker instead of reading the payload.
          if (h.length > frame::kMaxPayload || !platform::sock_recv_all(c, buf + frame::kHeaderSize, h.length)) return;
          // The reply header has code 0 and length 32. The 32 payload bytes sent are whatever buf
          // holds after the request.
          frame::put_tcp_header(buf, {0, 0, 0, kRandomBytes});
          if (!platform::sock_send_all(c, buf, frame::kHeaderSize + kRandomBytes)) return;
        }
      });
    }
  });
}

// Order matters. The acceptor is stopped and joined first, so no worker is added while the list is
// walked. Shutting each connection down unblocks its worker's recv, so the joins return.
// Descriptors are closed only after no thread uses them.
EchoServer::~EchoServer() {
  platform::shutdown_both(listener_);
  impl_->acceptor.join();
  platform::close_socket(listener_);
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (int c : impl_->connections) platform::shutdown_both(c);
  for (auto& w : impl_->workers) w.join();
  for (int c : impl_->connections) platform::close_socket(c);
  delete impl_;
}

FrameClient::FrameClient(uint16_t port) {
  fd_ = platform::tcp_socket();
  if (fd_ >= 0 && platform::tcp_connect(fd_, "127.0.0.1", port) != 0) {
    platform::close_socket(fd_);
    fd_ = -1;
  }
}

FrameClient::~FrameClient() { platform::close_socket(fd_); }

bool FrameClient::round_trip() {
  uint8_t buf[frame::kMaxFrame] = {};
  // A kCmdRandom request whose 4-byte payload is the big-endian count 32.
  frame::put_tcp_header(buf, {0, 0, frame::kCmdRandom, 4});
  frame::put_be32(buf + frame::kHeaderSize, kRandomBytes);
  if (!platform::sock_send_all(fd_, buf, frame::kHeaderSize + 4)) return false;
  if (!platform::sock_recv_all(fd_, buf, frame::kHeaderSize)) return false;
  auto h = frame::get_tcp_header(buf);
  if (h.length > frame::kMaxPayload || !platform::sock_recv_all(fd_, buf + frame::kHeaderSize, h.length)) return false;
  // Succeeds only when the reply's code is 0.
  return h.code == 0;
}

DeviceLink::DeviceLink(const std::string& socket_path) {
  fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof a.sun_path) return;
  socket_path.copy(a.sun_path, socket_path.size());
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

DeviceLink::~DeviceLink() {
  if (fd_ >= 0) ::close(fd_);
}

bool DeviceLink::cycle(const uint8_t* out, size_t out_len, uint32_t* reply_tag) {
  if (::send(fd_, out, out_len, MSG_NOSIGNAL) != long(out_len)) return false;
  uint8_t in[frame::kMaxFrame];
  // The first read is always exactly one kUsbBlock. Its header gives the reply's full length.
  if (::recv(fd_, in, frame::kUsbBlock, 0) != long(frame::kUsbBlock)) return false;
  auto h = frame::get_usb_header(in);
  if (h.length > frame::kMaxPayload) return false;
  // rest is what remains of the transfer beyond the first block. It is zero when the reply fits in
  // one block.
  size_t rest = frame::usb_transfer_size(frame::kHeaderSize + h.length) - frame::kUsbBlock;
  if (rest > 0 && ::recv(fd_, in + frame::kUsbBlock, rest, 0) != long(rest)) return false;
  *reply_tag = h.tag;
  return true;
}

bool DeviceLink::idle_cycle() {
  uint8_t idle[frame::kUsbBlock] = {};
  uint32_t tag;
  return cycle(idle, sizeof idle, &tag);
}

bool DeviceLink::request_round_trip() {
  uint8_t out[frame::kUsbBlock] = {};
  uint32_t tag = next_tag_++;
  // Tags run 1, 2, ... and skip 0 when the counter wraps.
  if (next_tag_ == 0) next_tag_ = 1;
  frame::put_usb_header(out, {frame::kDeviceMarker, tag, frame::kCmdRandom, 4});
  frame::put_be32(out + frame::kHeaderSize, kRandomBytes);
  uint32_t got = 0;
  if (!cycle(out, sizeof out, &got)) return false;
  uint8_t idle[frame::kUsbBlock] = {};
  // Replies carrying another tag are passed over. After 100001 idle cycles without the tag, or if
  // any cycle fails, the round trip fails.
  for (int i = 0; got != tag; ++i) {
    if (i > 100000 || !cycle(idle, sizeof idle, &got)) return false;
  }
  return true;
}

}  // namespace bench
