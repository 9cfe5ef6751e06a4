// The library's exports against a scripted bridge: device information records, transport and
// status codes, handles and the session limit, random chunking, closing a busy session.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cardapi/core/transport.h"
#include "frame/bytes.h"
#include "platform/net.h"
#include "platform/system.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using testsupport::FakeBridge;
using testsupport::FakeReply;
using testsupport::reply_frame;

// Command code SDF_GetDeviceInfo puts on the wire; the device-information tests compare
// bridge.requests() against it.
constexpr uint32_t kDeviceInfo = 0xC001;
// Command code of a random request; its payload starts with the wanted byte count as a big-endian
// 32-bit word.
constexpr uint32_t kRandom = 0x4000;

// The tests compare handles as small integers, because the library's session handles come out as
// 1, 2, 3 and so on.
void* as_handle(uintptr_t h) { return reinterpret_cast<void*>(h); }

// Answers random requests with count bytes of 0x5A, device information with an 80-byte record.
FakeReply well_behaved(uint32_t code, const std::vector<uint8_t>& payload) {
  // The count is read from the first four payload bytes, so a payload starting 00 00 07 C0 gets
  // 1984 bytes of 0x5A; any other command gets an 80-byte zero record with status 0.
  if (code == kRandom) return {reply_frame(0, std::vector<uint8_t>(frame::get_be32(payload.data()), 0x5A))};
  return {reply_frame(0, std::vector<uint8_t>(80, 0))};
}

// Most cases start a bridge of their own, so the client is pointed at each in turn.
class CoreWire : public ::testing::Test {
 protected:
  // Puts the override back to 0 so a short time-out set by one test does not carry over into the
  // next.
  ~CoreWire() override { cardapi::set_reply_timeout_override_ms(0); }

  // Points the library at the bridge and opens the device.
  void open(const FakeBridge& bridge) {
    // Each case listens on a port of its own, so the client must be pointed at the new port before
    // every open.
    client_.point_at(bridge.port());
    // A failed ASSERT here returns only from this helper; the calling test keeps running and shows
    // further failures.
    ASSERT_EQ(client_.open_device(), SDR_OK);
  }
  void* open_session() { return client_.open_session(); }
  void* device() const { return client_.device(); }
  std::string log() const { return client_.log(); }

  testsupport::ClientSide client_;
};

// Builds an 80-byte device record: the name in bytes 0..15, the serial in 16..31, then seven
// big-endian words from offset 32 that the first test expects, in order, in DeviceVersion,
// StandardVersion, the two AsymAlgAbility words, SymAlgAbility, HashAlgAbility and BufferSize.
std::vector<uint8_t> info_payload() {
  std::vector<uint8_t> p(80, 0);
  std::memcpy(p.data(), "VMK5050-SIM", 11);
  // Serial bytes 0xA0..0xAF, so every serial byte differs from the 0xAB fill used by the test.
  for (int i = 0; i < 16; ++i) p[16 + i] = uint8_t(0xA0 + i);
  const uint32_t words[] = {0x0102, 0x0203, 0x00030700, 0x0D00, 0x0513, 0x07, 4096};
  // Word i lands at 32 + 4*i, so BufferSize (4096) takes bytes 56..59 and bytes 60..79 stay zero.
  for (int i = 0; i < 7; ++i) frame::put_be32(p.data() + 32 + 4 * i, words[i]);
  return p;
}

// A full 80-byte record is copied field by field even when it arrives in two pieces; a 60-byte or
// empty payload gives built-in defaults instead, and the call still returns SDR_OK.
TEST_F(CoreWire, DeviceInfoFromTheReplyOrTheDefaultRecord) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool from_reply;
    // 0 sends the frame whole; 7 cuts inside the header and 50 inside the payload, so the reader
    // must join partial reads on both sides of the header.
    size_t split_at = 0;  // the reply arrives in two segments, cut here
  };
  const Case cases[] = {{"80-byte record", info_payload(), true},
                        {"record split inside the header", info_payload(), true, 7},
                        {"record split inside the payload", info_payload(), true, 50},
                        {"60-byte payload", std::vector<uint8_t>(60, 0x33), false},
                        {"empty payload", {}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambda holds c by reference; the bridge is a local of this iteration and is destroyed
    // before c moves on.
    FakeBridge bridge([&](uint32_t, const std::vector<uint8_t>&) {
      FakeReply reply{reply_frame(0, c.payload)};
      reply.split_at = c.split_at;
      return reply;
    });
    open(bridge);
    void* s = open_session();
    DEVICEINFO info;
    // The 0xAB fill marks every byte the call leaves alone, so the checks can tell written bytes
    // from untouched ones.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(SDF_GetDeviceInfo(s, &info), SDR_OK);
    EXPECT_EQ(bridge.requests(), std::vector<uint32_t>{kDeviceInfo});
    // The issuer name does not come from the reply: 25 bytes, terminator included, are written in
    // both paths.
    EXPECT_EQ(std::memcmp(info.IssuerName, "Kova Technology Co., Ltd\0", 25), 0);
    // Only those 25 bytes are written; IssuerName 25..39 keep the fill.
    for (int i = 25; i < 40; ++i) EXPECT_EQ(info.IssuerName[i], 0xAB) << i;
    if (c.from_reply) {
      // The aggregate zero-fills bytes 11..15, as the record's name field is zero-padded.
      const uint8_t name[16] = {'V', 'M', 'K', '5', '0', '5', '0', '-', 'S', 'I', 'M'};
      EXPECT_EQ(std::memcmp(info.DeviceName, name, 16), 0);
      EXPECT_EQ(std::memcmp(info.DeviceSerial, c.payload.data() + 16, 16), 0);
      EXPECT_EQ(info.DeviceVersion, 0x0102u);
      EXPECT_EQ(info.StandardVersion, 0x0203u);
      EXPECT_EQ(info.AsymAlgAbility[0], 0x00030700u);
      EXPECT_EQ(info.AsymAlgAbility[1], 0x0D00u);
      EXPECT_EQ(info.SymAlgAbility, 0x0513u);
      EXPECT_EQ(info.HashAlgAbility, 0x07u);
      EXPECT_EQ(info.BufferSize, 4096u);
    } else {
      // The default record writes only 11 bytes of the name and 9 of the serial; the rest keep the
      // 0xAB fill.
      EXPECT_EQ(std::memcmp(info.DeviceName, "KOVA PCI-E\0", 11), 0);
      for (int i = 11; i < 16; ++i) EXPECT_EQ(info.DeviceName[i], 0xAB);
      EXPECT_EQ(std::memcmp(info.DeviceSerial, "00000001\0", 9), 0);
      for (int i = 9; i < 16; ++i) EXPECT_EQ(info.DeviceSerial[i], 0xAB);
      EXPECT_EQ(info.DeviceVersion, 1u);
      EXPECT_EQ(info.StandardVersion, 1u);
      // The default algorithm words equal those in info_payload, so only the name, serial,
      // versions and BufferSize (8192 against 4096) tell the two paths apart.
      EXPECT_EQ(info.AsymAlgAbility[0], 0x00030700u);
      EXPECT_EQ(info.AsymAlgAbility[1], 0x00000D00u);
      EXPECT_EQ(info.SymAlgAbility, 0x00000513u);
      EXPECT_EQ(info.HashAlgAbility, 0x00000007u);
      EXPECT_EQ(info.BufferSize, 8192u);
    }
    // Closing the device each time lets the next case open afresh against its own bridge.
    EXPECT_EQ(client_.close_device(), SDR_OK);
  }
}

// The reply buffer holds 65536 bytes: a reply announcing 65520 payload bytes fills it exactly and
// is read; one byte more is refused without reading past the buffer.
TEST_F(CoreWire, ReplyLengthIsBoundByTheFrameBuffer) {
  // 65536 - 65520 leaves 16 bytes, the reply header, so the first case fills the buffer exactly.
  const struct {
    uint32_t payload;
    uint32_t want;
  } cases[] = {{65520, SDR_OK}, {65521, TCP_ERR_RECV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    FakeBridge bridge([&](uint32_t, const std::vector<uint8_t>&) {
      return FakeReply{reply_frame(0, std::vector<uint8_t>(c.payload, 0x5A))};
    });
    open(bridge);
    void* s = open_session();
    uint8_t r[8] = {};
    // The reply holds far more than the 8 bytes asked for, yet the first case returns SDR_OK, so
    // the bound under test is the frame buffer and not the requested length.
    EXPECT_EQ(SDF_GenerateRandom(s, 8, r), c.want);
    EXPECT_EQ(client_.close_device(), SDR_OK);
  }
}

// A transport failure or a non-zero status word in the reply is returned unchanged, and both
// library layers log that same value in hex.
TEST_F(CoreWire, TransportFailuresAndStatusWordsAreTheResult) {
  struct Case {
    const char* name;
    FakeReply reply;
    uint32_t want;
  };
  // An empty FakeReply sends nothing, so the call runs into the 300 ms time-out; {{}, 0, true}
  // sends nothing and closes the connection.
  const Case cases[] = {
      {"no reply within the time-out", {}, TCP_ERR_RECV_TIMEOUT},
      {"bridge closes the connection", {{}, 0, true}, TCP_ERR_CLOSED},
      {"bridge busy frame", {reply_frame(BRIDGE_ERR_BUSY, {})}, BRIDGE_ERR_BUSY},
      {"bridge not ready frame", {reply_frame(BRIDGE_ERR_NOT_READY, {})}, BRIDGE_ERR_NOT_READY},
      {"device status word", {reply_frame(0x0A00001Bu, {})}, 0x0A00001Bu},
      {"reply announcing more than the buffer holds",
       {reply_frame(0, std::vector<uint8_t>(64, 1), 70000)},
       TCP_ERR_RECV},
  };
  // Keeps the time-out case short; the fixture's destructor resets it.
  cardapi::set_reply_timeout_override_ms(300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBridge bridge([&](uint32_t, const std::vector<uint8_t>&) { return c.reply; });
    open(bridge);
    void* s = open_session();
    DEVICEINFO info{};
    EXPECT_EQ(SDF_GetDeviceInfo(s, &info), c.want);
    char line[160];
    // The lower layer's line shows the code as eight lowercase hex digits in brackets, without 0x.
    std::snprintf(line, sizeof line,
                  "pci_get_device_info [DEV_client_get_devinfo] Get Device Information ERROR, rv "
                  "is [%08x]\n",
                  c.want);
    EXPECT_NE(log().find(line), std::string::npos) << log();
    // The upper layer's line shows the same code with a 0x prefix.
    std::snprintf(line, sizeof line, "PCI_GetDeviceInfo crypto_get_deviceinfo error. ret = 0x%08x.\n",
                  c.want);
    EXPECT_NE(log().find(line), std::string::npos) << log();
    EXPECT_EQ(client_.close_device(), SDR_OK);
  }
}

// A reply that arrives after the caller stopped waiting stays on the session's connection and is
// taken as the answer to the next request, so each later call receives the reply one behind its
// own.
TEST_F(CoreWire, LateReplyIsTakenByTheNextExchange) {
  std::atomic<int> served{0};
  FakeBridge bridge([&](uint32_t, const std::vector<uint8_t>&) {
    std::vector<uint8_t> p = info_payload();
    // The first byte of the name tags each reply, so the caller can tell which one it got.
    p[0] = served == 0 ? 'A' : 'B';
    // The first reply comes after the caller stopped waiting.
    return FakeReply{reply_frame(0, p), served++ == 0 ? 600 : 0};
  });
  cardapi::set_reply_timeout_override_ms(200);
  open(bridge);
  void* s = open_session();
  DEVICEINFO info{};
  EXPECT_EQ(SDF_GetDeviceInfo(s, &info), TCP_ERR_RECV_TIMEOUT);
  // The longer time-out lets the next call wait for the delayed first reply, which is still on its
  // way.
  cardapi::set_reply_timeout_override_ms(5000);
  ASSERT_EQ(SDF_GetDeviceInfo(s, &info), SDR_OK);
  EXPECT_EQ(info.DeviceName[0], 'A');
  ASSERT_EQ(SDF_GetDeviceInfo(s, &info), SDR_OK);
  EXPECT_EQ(info.DeviceName[0], 'B');
}

// Random bytes are asked in chunks of at most 1984, and each count is rounded up to a multiple of
// 8: 1985 becomes 1984 then 8, and 8192 becomes four chunks of 1984 (7936) then 256; 0 and 8193
// are refused before anything is sent, each with its own code.
TEST_F(CoreWire, RandomIsAskedInRoundedChunks) {
  struct Case {
    unsigned length;
    uint32_t want;
    std::vector<uint32_t> asked;  // count of each command, in order
  };
  const Case cases[] = {
      {0, SDR_BUILDER_ARG, {}},
      {1, SDR_OK, {8}},
      {5, SDR_OK, {8}},
      {9, SDR_OK, {16}},
      {1984, SDR_OK, {1984}},
      {1985, SDR_OK, {1984, 8}},
      {8192, SDR_OK, {1984, 1984, 1984, 1984, 256}},
      {8193, SDR_INARGERR, {}},
  };
  FakeBridge bridge(well_behaved);
  open(bridge);
  void* s = open_session();
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Eight zero bytes after the length show whether a rounded-up reply, such as 8 bytes for a
    // length of 1, was copied whole.
    std::vector<uint8_t> out(c.length + 8, 0);
    EXPECT_EQ(SDF_GenerateRandom(s, c.length, out.data()), c.want);
    auto payloads = bridge.payloads();
    std::vector<uint32_t> asked;
    // Reads the big-endian count at the start of each payload sent since the previous case; seen
    // marks where that case began.
    for (size_t i = seen; i < payloads.size(); ++i) asked.push_back(frame::get_be32(payloads[i].data()));
    seen = payloads.size();
    EXPECT_EQ(asked, c.asked);
    if (c.want == SDR_OK) {
      EXPECT_EQ(std::count(out.begin(), out.begin() + c.length, 0x5A), long(c.length));
      EXPECT_EQ(std::count(out.begin() + c.length, out.end(), 0), 8) << "written past the length";
    }
  }
  // A null output buffer is refused even with a valid length.
  EXPECT_EQ(SDF_GenerateRandom(s, 16, nullptr), SDR_INARGERR);
  // The log gathers lines over the whole test, so these lines may come from any of the refusals
  // above.
  EXPECT_NE(log().find("PCI_GenerateRandom The Required Random Length Invalid. ret = 0x01000026.\n"),
            std::string::npos);
  EXPECT_NE(log().find("PCI_GenerateRandom crypto_gen_random, generate random[len=0] error. ret = "
                       "0x01000037.\n"),
            std::string::npos);
}

// When any chunk fails, the call returns that status at once, sends nothing more and leaves the
// caller's buffer all zero, even for chunks that had already succeeded.
TEST_F(CoreWire, RandomFailuresReturnAtOnceAndCopyNothing) {
  struct Case {
    const char* name;
    // Counted from 0 over the requests: 3976 is asked as 1984, 1984 and 8, so index 2 is the final
    // 8-byte rest.
    int fail_at;  // index of the command that fails
    FakeReply failure;
    uint32_t want;
    const char* log_line;
  };
  const Case cases[] = {
      {"chunk fails", 1, {reply_frame(0x0A000001u, {})}, 0x0A000001u,
       "pci_gen_random [DEV_client_random_process] ERROR, length is[1024], rv is [0a000001]\n"},
      {"rest fails", 2, {reply_frame(0x0A000002u, {})}, 0x0A000002u,
       "pci_gen_random [DEV_client_random_process ERROR], length is[8], rv is [0a000002]\n"},
      {"reply shorter than asked", 0, {reply_frame(0, std::vector<uint8_t>(100, 0x5A))},
       SDR_LENGTH_MISMATCH, "rv is [0100002c]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> n{0};
    FakeBridge bridge([&](uint32_t code, const std::vector<uint8_t>& p) {
      return n++ == c.fail_at ? c.failure : well_behaved(code, p);
    });
    open(bridge);
    void* s = open_session();
    std::vector<uint8_t> out(3976, 0);
    EXPECT_EQ(SDF_GenerateRandom(s, 3976, out.data()), c.want);  // 1984, 1984, 8
    // Exactly fail_at + 1 requests shows that nothing follows the failing one.
    EXPECT_EQ(bridge.requests().size(), size_t(c.fail_at + 1));
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 3976);
    EXPECT_NE(log().find(c.log_line), std::string::npos) << log();
    EXPECT_EQ(client_.close_device(), SDR_OK);
  }
}

// Before an open, every session call reports the device not open and CloseDevice(nullptr)
// succeeds; a second open returns the same handle; sessions take the lowest free number from 1;
// and after CloseDevice the numbering starts again at 1.
TEST_F(CoreWire, HandlesAndDeviceState) {
  FakeBridge bridge(well_behaved);
  client_.point_at(bridge.port());
  uint8_t r[8];
  void* s = nullptr;
  EXPECT_EQ(SDF_GenerateRandom(as_handle(1), 8, r), SDR_DEVICE_NOT_OPEN);
  EXPECT_EQ(SDF_OpenSession(as_handle(1), &s), SDR_DEVICE_NOT_OPEN);
  EXPECT_EQ(SDF_CloseSession(as_handle(1)), SDR_DEVICE_NOT_OPEN);
  // Closing with a null handle while nothing is open is not an error.
  EXPECT_EQ(SDF_CloseDevice(nullptr), SDR_OK);

  ASSERT_EQ(client_.open_device(), SDR_OK);
  ASSERT_NE(device(), nullptr);
  void* again = nullptr;
  EXPECT_EQ(SDF_OpenDevice(&again), SDR_OK);
  // A second SDF_OpenDevice returns the handle that is already open instead of a new one.
  EXPECT_EQ(again, device());
  EXPECT_EQ(SDF_OpenSession(nullptr, &s), SDR_DEVICE_HANDLE);
  // A device handle that SDF_OpenDevice never returned opens nothing and closes nothing.
  EXPECT_EQ(SDF_OpenSession(as_handle(0x1234), &s), SDR_INVALID_SESSION);
  // The session opened here must still work after the CloseDevice call with a foreign handle
  // below.
  void* survivor = open_session();
  EXPECT_EQ(SDF_CloseDevice(as_handle(0x1234)), SDR_INVALID_SESSION);
  EXPECT_EQ(SDF_GenerateRandom(survivor, 8, r), SDR_OK);
  ASSERT_EQ(SDF_CloseSession(survivor), SDR_OK);

  std::vector<void*> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(open_session());
  EXPECT_EQ(sessions, (std::vector<void*>{as_handle(1), as_handle(2), as_handle(3)}));
  ASSERT_EQ(SDF_CloseSession(as_handle(2)), SDR_OK);
  // 0 and 4 were never issued and 2 was just closed; 0x100000001 has the low 32 bits of the live
  // handle 1, so it is refused only if the whole pointer value is compared.
  for (void* bad : {as_handle(0), as_handle(2), as_handle(4), as_handle(0x100000001ull)}) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
    DEVICEINFO info;
    EXPECT_EQ(SDF_GetDeviceInfo(bad, &info), SDR_INVALID_SESSION);
    EXPECT_EQ(SDF_GenerateRandom(bad, 8, r), SDR_INVALID_SESSION);
    EXPECT_EQ(SDF_CloseSession(bad), SDR_INVALID_SESSION);
  }
  // The lowest free number, 2, is reused before 4 is handed out.
  EXPECT_EQ(open_session(), as_handle(2));
  ASSERT_EQ(SDF_CloseSession(as_handle(3)), SDR_OK);
  ASSERT_EQ(SDF_CloseSession(as_handle(2)), SDR_OK);
  // With 2 and 3 free and 1 still open, reuse goes upward: 2, then 3.
  EXPECT_EQ(open_session(), as_handle(2));
  EXPECT_EQ(open_session(), as_handle(3));
  EXPECT_EQ(SDF_GenerateRandom(as_handle(3), 8, r), SDR_OK);

  EXPECT_EQ(client_.close_device(), SDR_OK);
  // After the device is closed, old handles report the device not open rather than an invalid
  // session.
  EXPECT_EQ(SDF_GenerateRandom(as_handle(1), 8, r), SDR_DEVICE_NOT_OPEN);
  EXPECT_EQ(SDF_CloseSession(as_handle(1)), SDR_DEVICE_NOT_OPEN);
  // A new open starts a new table.
  ASSERT_EQ(client_.open_device(), SDR_OK);
  EXPECT_EQ(open_session(), as_handle(1));
}

// Opening fails with no listening bridge, an empty host or no port line; the out-handle is set to
// null even though it held a value, and the device stays unopened.
TEST_F(CoreWire, OpeningFailsWithoutBridgeOrConfiguration) {
  struct Case {
    const char* name;
    std::string file;  // {port}: a port nobody listens on
    uint32_t want;
    std::string log_line;
  };
  // Binding port 0 and closing at once gives a port the system just handed out, with no listener
  // on it.
  uint16_t closed_port = 0;
  {
    platform::ListenStep step;
    platform::Socket l = platform::tcp_listen("127.0.0.1", 0, &step);
    closed_port = platform::local_port(l);
    platform::close_socket(l);
  }
  const std::string port = std::to_string(closed_port);
  const Case cases[] = {
      {"bridge down", "host=127.0.0.1\nport=" + port + "\n", TCP_ERR_CONNECT,
       "SD_PCI_Initialize [TCP_ConnectPCI], Connect Server Failed. [127.0.0.1:" + port +
           "] ret = 0xf0000007.\n"},
      {"empty host", "host=\nport=" + port + "\n", TCP_ERR_CONNECT, "Connect Server Failed. [:"},
      {"no port line", "host=127.0.0.1\n", SDR_CONFIG_READ,
       "SD_PCI_Initialize [Init_CFGFILE], Connect Server Failed. ret = 0x01000002.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_.write_config(c.file);
    // Set to a non-null value so the test can see the library clear it.
    void* device = as_handle(0x1234);
    EXPECT_EQ(SDF_OpenDevice(&device), c.want);
    EXPECT_EQ(device, nullptr);
    void* s = nullptr;
    EXPECT_EQ(SDF_OpenSession(as_handle(0x1234), &s), SDR_DEVICE_NOT_OPEN);
    EXPECT_NE(log().find(c.log_line), std::string::npos) << log();
  }
}

// Each session opens its own connection to the bridge: once the bridge is gone after the device
// opened, OpenSession fails with SDR_OPENSESSION.
TEST_F(CoreWire, SessionThatCannotConnect) {
  auto bridge = std::make_unique<FakeBridge>(well_behaved);
  open(*bridge);
  // Destroying the bridge closes its listening port.
  bridge.reset();  // the bridge goes away after the device opened
  void* s = nullptr;
  EXPECT_EQ(SDF_OpenSession(device(), &s), SDR_OPENSESSION);
  EXPECT_NE(log().find("PCI_OpenSession [TCP_ConnectPCI], Session Connect Server Failed. ret = "
                       "0x01000006.\n"),
            std::string::npos);
}

// 2049 sessions fit; the 2050th open is refused, and closing any one, here 7, frees that number
// for the next open.
TEST_F(CoreWire, At2049SessionsTheNextOpenIsRefused) {
  FakeBridge bridge(well_behaved);
  open(bridge);
  for (int i = 1; i <= 2049; ++i) {
    void* s = nullptr;
    ASSERT_EQ(SDF_OpenSession(device(), &s), SDR_OK) << i;
  }
  void* s = nullptr;
  EXPECT_EQ(SDF_OpenSession(device(), &s), SDR_TOO_MANY_SESSIONS);
  ASSERT_EQ(SDF_CloseSession(as_handle(7)), SDR_OK);
  EXPECT_EQ(SDF_OpenSession(device(), &s), SDR_OK);
  EXPECT_EQ(s, as_handle(7));
}

TEST_F(CoreWire, ClosingWaitsForTheOperationRunningOnTheSession) {
  struct Case {
    const char* name;
    bool close_device;  // else close the session
  };
  for (const Case& c : {Case{"close session", false}, Case{"close device", true}}) {
    SCOPED_TRACE(c.name);
    FakeBridge bridge([](uint32_t, const std::vector<uint8_t>&) {
      // The 300 ms delay keeps the operation in flight while the close runs.
      return FakeReply{reply_frame(0, info_payload()), 300};
    });
    open(bridge);
    void* s = open_session();
    std::atomic<uint32_t> rc{0xFFFFFFFF};
    std::thread op([&] {
      DEVICEINFO info{};
      rc = SDF_GetDeviceInfo(s, &info);
    });
    while (bridge.requests().empty()) platform::sleep_ms(5);
    EXPECT_EQ(c.close_device ? client_.close_device() : SDF_CloseSession(s), SDR_OK);
    op.join();
    EXPECT_EQ(rc.load(), SDR_OK);  // the operation ran whole: the close did not cut it off
    DEVICEINFO info{};
    // After closing the device the handle reports the device not open; after closing only the
    // session, an invalid session.
    EXPECT_EQ(SDF_GetDeviceInfo(s, &info), c.close_device ? SDR_DEVICE_NOT_OPEN : SDR_INVALID_SESSION);
    // The return value is ignored: in the close-device case the device is already closed.
    client_.close_device();
  }
}

// The function list needs no open device; each call hands out a new malloc'd table with the same
// 53 entry points and null slots 53 to 57, and slot 0 opens the device.
TEST_F(CoreWire, FunctionListHandsOutTheEntryPoints) {
  FakeBridge bridge(well_behaved);
  client_.point_at(bridge.port());
  SDF_ENTRY_POINT* first = nullptr;
  SDF_ENTRY_POINT* second = nullptr;
  ASSERT_EQ(SDF_GetFunctionList(&first), SDR_OK);
  ASSERT_EQ(SDF_GetFunctionList(&second), SDR_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  // SDF_FUNCTION_LIST_SLOTS counts the null tail as well, so the comparison covers every slot of
  // both copies.
  EXPECT_EQ(std::memcmp(first, second, SDF_FUNCTION_LIST_SLOTS * sizeof(SDF_ENTRY_POINT)), 0);
  EXPECT_EQ(SDF_GetFunctionList(nullptr), SDR_INARGERR);
  const struct {
    int slot;
    SDF_ENTRY_POINT function;
  } spots[] = {
      {0, reinterpret_cast<SDF_ENTRY_POINT>(SDF_OpenDevice)},
      {14, reinterpret_cast<SDF_ENTRY_POINT>(SDF_ImportKey)},
      {28, reinterpret_cast<SDF_ENTRY_POINT>(SDF_DestroyKey)},
      {40, reinterpret_cast<SDF_ENTRY_POINT>(SDF_Encrypt)},
      {52, reinterpret_cast<SDF_ENTRY_POINT>(SDF_ExportSymmKey_Ex)},
  };
  for (const auto& s : spots) EXPECT_EQ(first[s.slot], s.function) << s.slot;
  // Slots 0..52 all hold a function.
  for (int i = 0; i < 53; ++i) EXPECT_NE(first[i], nullptr) << i;
  for (int i = 53; i < SDF_FUNCTION_LIST_SLOTS; ++i) EXPECT_EQ(first[i], nullptr) << i;

  // A slot holds a generic pointer; cast back to OpenDevice's own type, it can be called directly.
  auto open_device = reinterpret_cast<unsigned int (*)(void**)>(first[0]);
  void* opened = nullptr;
  ASSERT_EQ(open_device(&opened), SDR_OK);
  void* again = nullptr;
  EXPECT_EQ(SDF_OpenDevice(&again), SDR_OK);
  EXPECT_EQ(again, opened);
  SDF_CloseDevice(opened);
  // Each table comes from malloc, so it is released with std::free.
  std::free(first);
  std::free(second);
}

}  // namespace
