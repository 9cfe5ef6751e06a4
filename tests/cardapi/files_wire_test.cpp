// The file exports against a scripted bridge: the exact payloads on the wire, the refusals that
// never reach the device, the handling of read and certificate replies, and the log lines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devsim/harness/process.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using harness::count_occurrences;
using testsupport::FakeBridge;
using testsupport::FakeReply;
using testsupport::reply_frame;
using Bytes = std::vector<uint8_t>;

// Names travel in a fixed 128-byte field padded with zeros; callers pass at most 128 characters.
Bytes name_field(const std::string& name) {
  Bytes field(128, 0);
  std::copy(name.begin(), name.end(), field.begin());
  return field;
}

// a is taken by value so it can be extended and returned.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using FilesWire = testsupport::WireFixture;

// Answers every command with status 0; a read with as many 0xAB bytes as it asked for.
FakeReply echo_device(uint32_t code, const Bytes& payload) {
  // A read payload is 136 bytes: the 128-byte name, a 4-byte offset and a 4-byte length; byte 135
  // is the low byte of the length, so a read of 16 gets 16 bytes of 0xAB.
  if (code == 0xD100 && payload.size() == 136) return {reply_frame(0, Bytes(payload[135], 0xAB))};
  return {reply_frame(0, {})};
}

// Each file export sends the 128-byte name field followed by big-endian fields, under its own
// code: create 0xD000, write 0xD110, read 0xD100, delete 0xD010, certificate 0xC026; successful
// calls log nothing.
TEST_F(FilesWire, SendsTheDocumentedPayloads) {
  start(echo_device);
  std::string name128(128, 'N');
  Bytes data64(64, 0x5A);
  Bytes data1896(1896, 0x69);
  uint8_t out[64];
  uint8_t cert[4096];
  // Worked encodings below: 300 = 00 00 01 2C, 4032 = 00 00 0F C0, 1896 = 00 00 07 68, 70000 = 00
  // 01 11 70; writes follow offset and length with the data.
  struct Case {
    const char* what;
    std::function<unsigned int()> call;
    uint32_t code;
    Bytes payload;
  } cases[] = {
      {"create 65535", [&] { return SDF_CreateFile(session_, (uint8_t*)"SelfCert", 8, 65535); },
       0xD000, concat(name_field("SelfCert"), {0, 0, 0xFF, 0xFF})},
      {"create 65536 with a 128-byte name",
       [&] { return SDF_CreateFile(session_, (uint8_t*)name128.data(), 128, 65536); }, 0xD000,
       concat(name_field(name128), {0, 0, 0, 0})},
      {"create with an empty name", [&] { return SDF_CreateFile(session_, out, 0, 16); }, 0xD000,
       concat(Bytes(128, 0), {0, 0, 0, 16})},
      {"write at 300", [&] { return SDF_WriteFile(session_, (uint8_t*)"f", 1, 300, 3, data64.data()); },
       0xD110, concat(name_field("f"), {0, 0, 0x01, 0x2C, 0, 0, 0, 3, 0x5A, 0x5A, 0x5A})},
      {"write 64 at 4032",
       [&] { return SDF_WriteFile(session_, (uint8_t*)"f", 1, 4032, 64, data64.data()); }, 0xD110,
       concat(concat(name_field("f"), {0, 0, 0x0F, 0xC0, 0, 0, 0, 64}), data64)},
      {"write a full frame",
       [&] { return SDF_WriteFile(session_, (uint8_t*)"f", 1, 0, 1896, data1896.data()); }, 0xD110,
       concat(concat(name_field("f"), {0, 0, 0, 0, 0, 0, 0x07, 0x68}), data1896)},
      {"write nothing", [&] { return SDF_WriteFile(session_, (uint8_t*)"f", 1, 0, 0, nullptr); },
       0xD110, concat(name_field("f"), {0, 0, 0, 0, 0, 0, 0, 0})},
      {"read at 70000",
       [&] {
         // A read sends its offset unchecked against any file size: 70000 goes out as is.
         unsigned int len = 16;
         return SDF_ReadFile(session_, (uint8_t*)"f", 1, 70000, &len, out);
       },
       0xD100, concat(name_field("f"), {0, 0x01, 0x11, 0x70, 0, 0, 0, 16})},
      {"delete", [&] { return SDF_DeleteFile(session_, (uint8_t*)"index", 5); }, 0xD010,
       name_field("index")},
      {"export certificate",
       [&] {
         unsigned int len = sizeof cert;
         // The certificate payload is the three number arguments in order, each big-endian, with
         // no name field.
         return SDF_ExportCert_Ex(session_, 1, 2, 0xA0B0C0D0, cert, &len);
       },
       0xC026, {0, 0, 0, 1, 0, 0, 0, 2, 0xA0, 0xB0, 0xC0, 0xD0}},
  };
  // All calls run first; the bridge records each request, and the wire is then checked in call
  // order.
  for (const Case& c : cases) EXPECT_EQ(c.call(), SDR_OK) << c.what;

  const std::vector<uint32_t> codes = bridge_->requests();
  const std::vector<Bytes> payloads = bridge_->payloads();
  // Exactly one request per call, so codes and payloads line up with the cases by index.
  ASSERT_EQ(codes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(codes[i], cases[i].code) << cases[i].what;
    EXPECT_EQ(payloads[i], cases[i].payload) << cases[i].what;
  }
  EXPECT_EQ(log(), "");
}

// Each refusal returns before any request is sent: a name above 128 bytes or null, a size above
// 65536, a write ending past 4096 (4032 + 65 = 4097), a write above one frame (1897 > 1896), and a
// certificate buffer under 4096 bytes or null.
TEST_F(FilesWire, RefusesArgumentsBeforeAnythingIsSent) {
  start(echo_device);
  std::string name129(129, 'N');
  uint8_t data[128] = {};
  Bytes data1897(1897, 0);
  uint8_t cert[4096];
  unsigned int len = 16;
  // One byte short of the 4096 bytes of room that ExportCert_Ex wants.
  unsigned int cert_len = 4095;
  struct Case {
    const char* what;
    std::function<unsigned int()> call;
    uint32_t code;
    const char* log_line;  // the one line the refusal leaves, or nullptr
  } cases[] = {
      {"129-byte name", [&] { return SDF_CreateFile(session_, (uint8_t*)name129.data(), 129, 16); },
       SDR_INARGERR, "PCI_CreateFile [PCI_CreateFile] error. ret = 0x01000026."},
      {"null name", [&] { return SDF_DeleteFile(session_, nullptr, 0); }, SDR_INARGERR,
       "PCI_DeleteFile [crypto_delete_file]. error. ret = 0x01000026."},
      {"read with a 129-byte name",
       [&] { return SDF_ReadFile(session_, (uint8_t*)name129.data(), 129, 0, &len, data); },
       SDR_INARGERR, "PCI_ReadFile [crypto_read_file] error. ret = 0x01000026."},
      {"size 65537", [&] { return SDF_CreateFile(session_, (uint8_t*)"f", 1, 65537); },
       SDR_FILE_LIMIT, "PCI_CreateFile [PCI_CreateFile] error. ret = 0x01000017."},
      {"write 65 at 4032", [&] { return SDF_WriteFile(session_, (uint8_t*)"f", 1, 4032, 65, data); },
       SDR_FILE_LIMIT, "PCI_WriteFile [crypto_write_file] error. ret = 0x01000017."},
      {"write whose end wraps past 2^32",
       [&] { return SDF_WriteFile(session_, (uint8_t*)"f", 1, 0xFFFFFFF0u, 0x20, data); },
       SDR_FILE_LIMIT, "PCI_WriteFile [crypto_write_file] error. ret = 0x01000017."},
      {"write beyond one frame",
       [&] { return SDF_WriteFile(session_, (uint8_t*)"f", 1, 0, 1897, data1897.data()); },
       BRIDGE_ERR_BAD_FRAME,
       "pci_write_file [DEV_client_file_process] error. write file error. ret = 0xf0000001."},
      {"certificate room 4095",
       [&] { return SDF_ExportCert_Ex(session_, 0, 0, 0, cert, &cert_len); }, SDR_LENGTH_MISMATCH,
       nullptr},
      {"certificate buffer null",
       [&] { return SDF_ExportCert_Ex(session_, 0, 0, 0, nullptr, &cert_len); }, SDR_NO_OUTPUT,
       nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.code) << c.what;
    if (c.log_line != nullptr) {
      EXPECT_GE(count_occurrences(log(), c.log_line), 1) << c.what;
    }
  }
  // Nothing reached the bridge, and neither length passed by pointer was changed.
  EXPECT_TRUE(bridge_->requests().empty());
  EXPECT_EQ(len, 16u);
  EXPECT_EQ(cert_len, 4095u);
  // One line per argument refusal (the PCI_ line), two for the frame refusal (as for a failure
  // of the command), none for the certificate refusals.
  EXPECT_EQ(count_occurrences(log(), "\n"), 8);
  // The six argument refusals log one line each and the frame refusal two, so 6 + 2 = 8; the frame
  // refusal's PCI_ line appears once.
  EXPECT_EQ(count_occurrences(log(), "PCI_WriteFile [crypto_write_file] error. ret = 0xf0000001."), 1);
}

// A non-zero status is returned with len unchanged; an empty reply sets len to 0; a shorter reply
// is copied with len set to its size; a reply above the 16 asked is refused with nothing copied;
// above 8192 bytes len takes the reply's size and nothing is copied.
TEST_F(FilesWire, ReadRepliesNeverRunPastTheCallersBuffer) {
  struct Case {
    const char* what;
    Bytes reply;
    uint32_t code;
    unsigned int length_after;
    size_t bytes_copied;
  } cases[] = {
      {"missing file", reply_frame(0xFA000003, {}), 0xFA000003, 16, 0},
      {"empty reply", reply_frame(0, {}), SDR_FILE_READ_LEN, 0, 0},
      {"shorter than asked", reply_frame(0, Bytes(10, 0xAB)), SDR_OK, 10, 10},
      {"exactly as asked", reply_frame(0, Bytes(16, 0xAB)), SDR_OK, 16, 16},
      {"longer than asked", reply_frame(0, Bytes(17, 0xAB)), SDR_LENGTH_MISMATCH, 16, 0},
      {"above 8192 bytes", reply_frame(0, Bytes(8193, 0xAB)), SDR_FILE_READ_LEN, 8193, 0},
      {"bridge error", reply_frame(0xF0000002, {}), 0xF0000002, 16, 0},
  };
  // Each request takes the next reply in the order of the cases.
  size_t next = 0;  // touched by the bridge thread only
  start([&](uint32_t, const Bytes&) { return FakeReply{cases[next++].reply}; });
  for (const Case& c : cases) {
    // The 0xEE fill lets the test count copied 0xAB bytes; buf[16] staying 0xEE shows nothing was
    // written past the 16 asked.
    Bytes buf(64, 0xEE);
    unsigned int len = 16;
    EXPECT_EQ(SDF_ReadFile(session_, (uint8_t*)"f", 1, 0, &len, buf.data()), c.code) << c.what;
    EXPECT_EQ(len, c.length_after) << c.what;
    const size_t copied = size_t(std::count(buf.begin(), buf.end(), 0xAB));
    EXPECT_EQ(copied, c.bytes_copied) << c.what;
    EXPECT_EQ(buf[16], 0xEE) << c.what;
  }
  // A device failure is logged by both layers.
  const std::string text = log();
  // A device status is logged once by each layer; the bridge error case is not counted here.
  EXPECT_EQ(count_occurrences(text, "pci_read_file [DEV_client_file_process] error. read file error. "
                           "ret = 0xfa000003."),
            1);
  EXPECT_EQ(count_occurrences(text, "PCI_ReadFile [crypto_read_file] error. ret = 0xfa000003."), 1);
}

// A 459-byte certificate is copied and len set to 459; 4097 bytes exceed the 4096 of room and are
// refused, with len kept and nothing written.
TEST_F(FilesWire, CertificateLongerThanTheRoomIsRefused) {
  const Bytes cert(459, 0x30);
  const Bytes too_long(4097, 0x30);
  size_t next = 0;  // touched by the bridge thread only
  start([&](uint32_t, const Bytes&) {
    return FakeReply{reply_frame(0, next++ == 0 ? cert : too_long)};
  });
  // Eight guard bytes after the 4096 of room show any write past it.
  Bytes out(4096 + 8, 0xEE);
  unsigned int len = 4096;
  ASSERT_EQ(SDF_ExportCert_Ex(session_, 1, 1, 1, out.data(), &len), SDR_OK);
  EXPECT_EQ(len, 459u);
  EXPECT_TRUE(std::equal(cert.begin(), cert.end(), out.begin()));

  std::fill(out.begin(), out.end(), 0xEE);
  len = 4096;
  EXPECT_EQ(SDF_ExportCert_Ex(session_, 1, 1, 1, out.data(), &len), SDR_LENGTH_MISMATCH);
  EXPECT_EQ(len, 4096u);
  // The guard byte right after the room is untouched.
  EXPECT_EQ(out[4096], 0xEE);
  EXPECT_EQ(count_occurrences(log(), "pci_export_cert [DEV_client_cert_process] error. ret = 0x0100002c."), 1);
}

}  // namespace
