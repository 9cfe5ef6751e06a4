#include "devsim/cardsim/link_server.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "devsim/firmware/dispatch.h"
#include "devsim/tcp_link.h"
#include "frame/bytes.h"
#include "frame/frame.h"

namespace cardsim {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

// usb2: a transfer takes at least one 125 us microframe and moves about 40 MB/s (25 ns a byte).
constexpr microseconds kMicroframe{125};
constexpr int64_t kNanosPerByte = 25;

// fast: how long an idle frame's answer is held back when nothing is in the device. Without it an
// idle host would spin a core; with it a new request waits at most this long to be written. The
// hold starts short after traffic (a client that sends its next request at once is not kept
// waiting) and doubles with every idle cycle up to its ceiling (an idle host costs almost nothing).
constexpr microseconds kFastMinHold{25};
constexpr microseconds kFastIdleHold{2000};
// fast: how long an idle frame waits for a request in the device to complete before it is
// answered empty.
constexpr microseconds kFastBusyHold{2000};

constexpr size_t kShortBlock = 100;
constexpr uint32_t kBigLength = frame::kMaxPayload + 1;
// Room for a frame larger than any valid one, so that an oversized write is seen as such.
constexpr size_t kReceiveBuffer = frame::kMaxFrame + frame::kUsbBlock;

bool send_all(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

bool recv_all(int fd, uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t got = recv(fd, data, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// One transfer from the shim into buf, truncated to its size as a seqpacket message would be:
// its length, or 0 when the link has ended.
size_t receive_transfer(int fd, LinkKind kind, std::vector<uint8_t>& buf) {
  if (kind == LinkKind::kSeqpacket) {
    for (;;) {
      ssize_t n = recv(fd, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<size_t>(n) : 0;
    }
  }
  uint8_t prefix[devsim::kTcpLengthPrefix];
  if (!recv_all(fd, prefix, sizeof prefix)) return 0;
  const uint32_t length = frame::get_be32(prefix);
  if (length == 0 || length > devsim::kTcpMaxMessage) return 0;  // out of step: drop the link
  const size_t kept = std::min<size_t>(length, buf.size());
  if (!recv_all(fd, buf.data(), kept)) return 0;
  uint8_t rest[512];
  for (size_t left = length - kept; left > 0;) {
    const size_t n = std::min(left, sizeof rest);
    if (!recv_all(fd, rest, n)) return 0;
    left -= n;
  }
  return kept;
}

}  // namespace

LinkServer::LinkServer(DeviceCore* core, LinkMode mode) : core_(core), mode_(mode) {
  thread_ = std::thread([this] { run(); });
}

LinkServer::~LinkServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    if (current_ >= 0) shutdown(current_, SHUT_RDWR);
  }
  cv_.notify_all();
  thread_.join();
  if (next_ >= 0) close(next_);
}

void LinkServer::offer(int fd, LinkKind kind) {
  std::lock_guard<std::mutex> lock(mu_);
  if (next_ >= 0) close(next_);
  next_ = fd;
  next_kind_ = kind;
  // Wakes the link thread out of its receive; it closes the old link itself.
  if (current_ >= 0) shutdown(current_, SHUT_RDWR);
  cv_.notify_all();
}

void LinkServer::cut() {
  std::lock_guard<std::mutex> lock(mu_);
  if (current_ >= 0) shutdown(current_, SHUT_RDWR);
}

void LinkServer::run() {
  for (;;) {
    int fd;
    LinkKind kind;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || next_ >= 0; });
      if (stopping_) return;
      fd = current_ = next_;
      kind = next_kind_;
      next_ = -1;
    }
    serve(fd, kind);
    {
      std::lock_guard<std::mutex> lock(mu_);
      current_ = -1;
    }
    close(fd);
    core_->forget_link();
  }
}

void LinkServer::pace(size_t n) {
  if (mode_ != LinkMode::kUsb2) return;
  nanoseconds wire(static_cast<int64_t>(n) * kNanosPerByte);
  nanoseconds busy = wire > kMicroframe ? wire : nanoseconds(kMicroframe);
  Clock::time_point start = std::max(Clock::now(), bus_free_at_);
  bus_free_at_ = start + busy;
  std::this_thread::sleep_until(bus_free_at_);
}

bool LinkServer::send_message(int fd, LinkKind kind, const uint8_t* data, size_t n) {
  pace(n);
  if (kind == LinkKind::kSeqpacket) {
    for (;;) {
      ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      return sent == static_cast<ssize_t>(n);
    }
  }
  // The length and the message in one send, so that the shim sees one segment per transfer.
  std::vector<uint8_t> out(devsim::kTcpLengthPrefix + n);
  frame::put_be32(out.data(), static_cast<uint32_t>(n));
  std::copy(data, data + n, out.begin() + devsim::kTcpLengthPrefix);
  return send_all(fd, out.data(), out.size());
}

bool LinkServer::send_reply(int fd, LinkKind kind, std::vector<uint8_t> reply) {
  size_t total = reply.size();
  size_t rounded = frame::usb_transfer_size(total);
  reply.resize(rounded, 0);
  if (core_->take_big_length()) frame::put_be32(reply.data() + frame::kLengthOffset, kBigLength);
  if (core_->take_short_block()) return send_message(fd, kind, reply.data(), kShortBlock);
  if (!send_message(fd, kind, reply.data(), frame::kUsbBlock)) return false;
  if (rounded > frame::kUsbBlock)
    return send_message(fd, kind, reply.data() + frame::kUsbBlock, rounded - frame::kUsbBlock);
  return true;
}

static microseconds fast_idle_hold(int idle_cycles) {
  microseconds hold = kFastMinHold * (int64_t(1) << std::min(idle_cycles, 7));
  return std::min(hold, kFastIdleHold);
}

void LinkServer::serve(int fd, LinkKind kind) {
  int idle_cycles = 0;  // consecutive cycles that carried neither a request nor a reply
  std::vector<uint8_t> buf(kReceiveBuffer);
  const std::vector<uint8_t> empty_block(frame::kUsbBlock, 0);
  std::vector<uint8_t> reply;
  for (;;) {
    const size_t n = receive_transfer(fd, kind, buf);
    if (n == 0) return;
    pace(n);

    bool idle = firmware::is_idle_frame(buf.data(), n);
    if (idle) {
      core_->count_idle();
    } else {
      core_->submit(buf.data(), n);
    }

    Clock::time_point deadline;
    if (mode_ == LinkMode::kUsb2)
      deadline = std::max(Clock::now(), bus_free_at_) + kMicroframe;
    else if (!idle)
      // A cycle that brought a request is answered at once, with a finished reply or an empty
      // block: the host can write its next request in the next cycle while this one runs, so
      // the device fills up with work instead of holding one request at a time.
      deadline = Clock::now();
    else
      deadline = Clock::now() + (core_->has_outstanding() ? kFastBusyHold : fast_idle_hold(idle_cycles));
    if (core_->take_reply(deadline, &reply)) {
      idle_cycles = 0;
      if (!send_reply(fd, kind, std::move(reply))) return;
    } else {
      idle_cycles = idle ? idle_cycles + 1 : 0;
      if (!send_message(fd, kind, empty_block.data(), empty_block.size())) return;
    }
  }
}

}  // namespace cardsim
