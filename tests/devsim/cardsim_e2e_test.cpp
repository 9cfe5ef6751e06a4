// The real cardsim program, with the test acting as the host on its link socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "devsim/harness/running_system.h"
#include "frame/frame.h"

namespace {

using harness::RunningSystem;
using harness::SystemOptions;

SystemOptions device_only(const std::string& link) {
  SystemOptions o;
  o.link = link;
  o.bridge = false;
  return o;
}

// The host side of the link, doing what cardlink does: write a frame in 512-byte blocks, read one
// 512-byte block and, for a longer reply, the rest.
class Host {
 public:
  explicit Host(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Host() { close(fd_); }
  bool connected() const { return connected_; }

  bool write_request(uint32_t tag, uint32_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(frame::usb_transfer_size(frame::kHeaderSize + payload.size()), 0);
    frame::put_usb_header(f.data(), {frame::kDeviceMarker, tag, code, uint32_t(payload.size())});
    std::copy(payload.begin(), payload.end(), f.begin() + frame::kHeaderSize);
    return send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size());
  }
  bool write_idle() {
    std::vector<uint8_t> f(frame::kUsbBlock, 0);
    return send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == ssize_t(f.size());
  }
  // One message within 10 s; its size (0 when the device closed the link, -1 on time-out).
  long read_message(std::vector<uint8_t>* out) {
    out->assign(4096, 0);
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return -1;
    long n = recv(fd_, out->data(), out->size(), 0);
    out->resize(n > 0 ? size_t(n) : 0);
    return n;
  }
  // Reads one reply as cardlink does: the first block must be 512 bytes; the header's length
  // decides whether a second block follows. Returns the frame (header and payload), or an empty
  // vector for an empty block.
  std::vector<uint8_t> read_reply() {
    std::vector<uint8_t> block;
    EXPECT_EQ(read_message(&block), long(frame::kUsbBlock));
    if (block.size() != frame::kUsbBlock) return {};
    frame::FrameHeader h = frame::get_usb_header(block.data());
    if (h.tag == 0) return {};
    size_t total = frame::kHeaderSize + h.length;
    size_t rounded = frame::usb_transfer_size(total);
    if (rounded > frame::kUsbBlock) {
      std::vector<uint8_t> rest;
      EXPECT_EQ(read_message(&rest), long(rounded - frame::kUsbBlock));
      block.insert(block.end(), rest.begin(), rest.end());
    }
    block.resize(total);
    return block;
  }
  // Writes idle frames until a reply arrives (at most `cycles` of them).
  std::vector<uint8_t> await_reply(int cycles = 20000) {
    for (int i = 0; i < cycles; ++i) {
      if (!write_idle()) return {};
      std::vector<uint8_t> r = read_reply();
      if (!r.empty() || HasFailure()) return r;
    }
    return {};
  }
  static bool HasFailure() { return ::testing::Test::HasFailure(); }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::vector<uint8_t> be32(uint32_t v) {
  std::vector<uint8_t> b(4);
  frame::put_be32(b.data(), v);
  return b;
}

frame::FrameHeader header_of(const std::vector<uint8_t>& f) { return frame::get_usb_header(f.data()); }

// A request's reply: the one that answers the write itself, or a later one.
std::vector<uint8_t> request_and_reply(Host& host, uint32_t tag, uint32_t code,
                                       const std::vector<uint8_t>& payload) {
  EXPECT_TRUE(host.write_request(tag, code, payload));
  std::vector<uint8_t> r = host.read_reply();
  return r.empty() ? host.await_reply() : r;
}

TEST(CardsimLinkE2E, AnswersRequestsInBothLinkModes) {
  for (const char* link : {"fast", "usb2"}) {
    RunningSystem sys(device_only(link));
    Host host(sys.socket_path());
    ASSERT_TRUE(host.connected()) << link;
    for (uint32_t asked : {8u, 496u, 497u, 1984u, 2032u}) {
      std::vector<uint8_t> r = request_and_reply(host, 0x100 + asked, 0x4000, be32(asked));
      ASSERT_FALSE(r.empty()) << link << " " << asked;
      EXPECT_EQ(header_of(r).tag, 0x100 + asked);
      EXPECT_EQ(header_of(r).code, 0u);
      EXPECT_EQ(header_of(r).length, asked);
    }
    std::vector<uint8_t> info = request_and_reply(host, 9, 0xC001, {});
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(header_of(info).length, 80u);
    EXPECT_EQ(header_of(request_and_reply(host, 10, 0x0123, {})).code, 0xFB000001u) << link;
    std::string stats = sys.device_control("stats");
    EXPECT_EQ(stats.rfind("ok requests=7 idle=", 0), 0u) << stats;
    EXPECT_NE(stats.find("code_4000=5"), std::string::npos) << stats;
    EXPECT_NE(stats.find("code_c001=1"), std::string::npos) << stats;
  }
}

TEST(CardsimLinkE2E, ControlCommandsInjectFaults) {
  RunningSystem sys(device_only("fast"));
  Host host(sys.socket_path());
  ASSERT_TRUE(host.connected());

  // delay: the delayed request is overtaken by a later one.
  ASSERT_EQ(sys.device_control("delay 1000"), "ok");
  ASSERT_TRUE(host.write_request(1, 0x4000, be32(8)));
  std::vector<uint8_t> first = host.read_reply();
  if (first.empty()) {
    ASSERT_TRUE(host.write_request(2, 0x4000, be32(8)));
    first = host.read_reply();
    if (first.empty()) first = host.await_reply();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(header_of(first).tag, 2u);
    std::vector<uint8_t> second = host.await_reply();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(header_of(second).tag, 1u);
  } else {
    ADD_FAILURE() << "the delayed reply came at once";
  }

  // drop: the request is never answered, the next one is.
  ASSERT_EQ(sys.device_control("drop 1"), "ok");
  ASSERT_TRUE(host.write_request(3, 0x4000, be32(8)));
  std::vector<uint8_t> r = host.read_reply();
  ASSERT_TRUE(r.empty());
  std::vector<uint8_t> next = request_and_reply(host, 4, 0x4000, be32(8));
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(header_of(next).tag, 4u);
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(host.write_idle());
    EXPECT_TRUE(host.read_reply().empty());
  }

  // short: the next reply's first block is a 100-byte message.
  ASSERT_EQ(sys.device_control("short"), "ok");
  ASSERT_TRUE(host.write_request(5, 0x4000, be32(8)));
  std::vector<uint8_t> msg;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_GT(host.read_message(&msg), 0);
    if (msg.size() != frame::kUsbBlock || frame::get_le32(msg.data() + 4) != 0) break;
    ASSERT_TRUE(host.write_idle());
  }
  EXPECT_EQ(msg.size(), 100u);

  // biglen: the next reply announces a length above 2032.
  ASSERT_EQ(sys.device_control("biglen"), "ok");
  ASSERT_TRUE(host.write_request(6, 0x4000, be32(8)));
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(host.read_message(&msg), long(frame::kUsbBlock));
    if (frame::get_le32(msg.data() + 4) != 0) break;
    ASSERT_TRUE(host.write_idle());
  }
  EXPECT_EQ(header_of(msg).length, 2033u);

  EXPECT_EQ(sys.device_control("bogus").rfind("error", 0), 0u);
  EXPECT_EQ(sys.device_control("delay x").rfind("error", 0), 0u);
  EXPECT_EQ(sys.device_control("drop").rfind("error", 0), 0u);

  // cut: the link closes and the device takes the next connection.
  ASSERT_EQ(sys.device_control("cut"), "ok");
  EXPECT_EQ(host.read_message(&msg), 0);
  Host again(sys.socket_path());
  ASSERT_TRUE(again.connected());
  EXPECT_EQ(header_of(request_and_reply(again, 7, 0x4000, be32(8))).code, 0u);
}

TEST(CardsimLinkE2E, NewConnectionReplacesTheOldLink) {
  RunningSystem sys(device_only("fast"));
  Host old_host(sys.socket_path());
  ASSERT_TRUE(old_host.connected());
  ASSERT_TRUE(old_host.write_idle());
  ASSERT_TRUE(old_host.read_reply().empty());
  Host new_host(sys.socket_path());
  ASSERT_TRUE(new_host.connected());
  std::vector<uint8_t> msg;
  EXPECT_EQ(old_host.read_message(&msg), 0);
  EXPECT_EQ(header_of(request_and_reply(new_host, 1, 0x4000, be32(8))).code, 0u);
}

TEST(CardsimLinkE2E, StateSurvivesAKilledDaemon) {
  // Provisioned by this cardsim on its first start, not copied from the build's factory state.
  SystemOptions options = device_only("fast");
  options.fresh_device = true;
  RunningSystem sys(options);
  std::vector<uint8_t> serial;
  {
    Host host(sys.socket_path());
    std::vector<uint8_t> info = request_and_reply(host, 1, 0xC001, {});
    ASSERT_EQ(info.size(), frame::kHeaderSize + 80);
    serial.assign(info.begin() + 32, info.begin() + 48);
  }
  EXPECT_TRUE(std::filesystem::exists(sys.state_dir() + "/device.state"));
  sys.stop_device();  // SIGKILL
  sys.start_device();
  Host host(sys.socket_path());
  std::vector<uint8_t> info = request_and_reply(host, 2, 0xC001, {});
  ASSERT_EQ(info.size(), frame::kHeaderSize + 80);
  EXPECT_EQ(std::vector<uint8_t>(info.begin() + 32, info.begin() + 48), serial);
}

// Signing runs side by side with other commands, logins included; each login still belongs to
// the connection slot that made it, and every request is answered once, whatever the order.
TEST(CardsimLinkE2E, ConcurrentCommandsKeepEachSlotsLogin) {
  RunningSystem sys(device_only("fast"));
  Host host(sys.socket_path());
  ASSERT_TRUE(host.connected());
  std::vector<uint8_t> login(20, 0);
  frame::put_be32(login.data(), 1);  // signing slot 1: key index 1
  std::memcpy(login.data() + 4, "k7305219", 8);
  const uint32_t slot1 = frame::kTagsPerSlot + 1, slot2 = 2 * frame::kTagsPerSlot + 1,
                 slot3 = 3 * frame::kTagsPerSlot + 1;
  ASSERT_EQ(header_of(request_and_reply(host, slot1, frame::kCmdLogin, login)).code, 0u);

  std::vector<uint8_t> sign(128, 0);
  for (size_t i = 0; i < 32; ++i) sign[i] = uint8_t(i + 1);
  const uint32_t sign_with_slot_1 = frame::kCmdSm2Sign | (1u << 16);
  std::map<uint32_t, uint32_t> expected;  // tag -> status
  for (uint32_t i = 1; i <= 6; ++i) {
    expected[slot1 + i] = frame::kStatusOk;
    expected[slot2 + i] = frame::kStatusNotLoggedIn;  // slot 1's login is not slot 2's
  }
  expected[slot3] = frame::kStatusOk;  // a login of another slot among the signatures
  std::map<uint32_t, int> answers;
  auto take = [&](const std::vector<uint8_t>& r) {
    if (r.empty()) return;
    const frame::FrameHeader h = header_of(r);
    ++answers[h.tag];
    EXPECT_EQ(h.code, expected[h.tag]) << "tag " << h.tag;
    if (h.code == 0 && h.tag != slot3) {
      EXPECT_EQ(h.length, 96u);
    }
  };
  for (uint32_t i = 1; i <= 6; ++i) {
    ASSERT_TRUE(host.write_request(slot1 + i, sign_with_slot_1, sign));
    take(host.read_reply());
    ASSERT_TRUE(host.write_request(slot2 + i, sign_with_slot_1, sign));
    take(host.read_reply());
    if (i == 3) {
      ASSERT_TRUE(host.write_request(slot3, frame::kCmdLogin, login));
      take(host.read_reply());
    }
  }
  for (int cycles = 0; answers.size() < expected.size() && cycles < 20000 && !HasFailure(); ++cycles) {
    ASSERT_TRUE(host.write_idle());
    take(host.read_reply());
  }
  EXPECT_EQ(answers.size(), expected.size());
  for (const auto& [tag, count] : answers) EXPECT_EQ(count, 1) << "tag " << tag;
}

}  // namespace
