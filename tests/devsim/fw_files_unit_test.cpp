// The virtual device's file store and certificate export, run as pure commands on a state.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "devsim/firmware/cmd_files.h"
#include "devsim/firmware/command.h"
#include "devsim/firmware/device_state.h"
#include "devsim/firmware/state_codec.h"
#include "frame/protocol.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

// Pads the name with zeros to the fixed name-field width, so an empty string gives an all-zero
// field and a 128-character name fills the field with no terminator left.
std::vector<uint8_t> name_field(const std::string& name) {
  std::vector<uint8_t> field(kFileNameField, 0);
  std::copy(name.begin(), name.end(), field.begin());
  return field;
}

// Wraps the payload in a Command that points into the caller's vector, which stays alive for the
// whole execute call because it is held by reference.
Reply run(DeviceState& state, uint32_t code, const std::vector<uint8_t>& payload) {
  return execute(state, Command{code, payload.data(), payload.size()});
}

// Payload is the name field, then a 4-byte big-endian size whose top two bytes stay zero; for
// example 4096 is sent as 00 00 10 00, and size 0 as four zero bytes.
Reply create(DeviceState& s, const std::string& name, uint16_t size) {
  std::vector<uint8_t> p = name_field(name);
  p.insert(p.end(), {0, 0, uint8_t(size >> 8), uint8_t(size)});
  return run(s, 0xD000, p);
}

Reply write(DeviceState& s, const std::string& name, uint16_t offset,
            const std::vector<uint8_t>& data) {
  std::vector<uint8_t> p = name_field(name);
  const uint16_t n = uint16_t(data.size());
  // Name field, 4-byte offset, 4-byte length, then the data; only the low 16 bits of offset and
  // length are set, and the length always equals data.size(), so a mismatched length has to be
  // built by hand.
  p.insert(p.end(), {0, 0, uint8_t(offset >> 8), uint8_t(offset), 0, 0, uint8_t(n >> 8), uint8_t(n)});
  p.insert(p.end(), data.begin(), data.end());
  return run(s, 0xD110, p);
}

// The 32-bit offset follows the 128-byte name field at byte 128, and the 16-bit length sits at
// 134, so bytes 132 and 133 stay zero from the resize.
Reply read(DeviceState& s, const std::string& name, uint32_t offset, uint16_t length) {
  std::vector<uint8_t> p = name_field(name);
  p.resize(p.size() + 8);
  frame::put_be32(&p[128], offset);
  frame::put_be16(&p[134], length);
  return run(s, 0xD100, p);
}

// Delete carries nothing but the name field.
Reply remove(DeviceState& s, const std::string& name) { return run(s, 0xD010, name_field(name)); }

TEST(FwFiles, CreateWriteReadDeleteRoundTrip) {
  DeviceState s;
  Reply r = create(s, "SelfCert", 4096);
  EXPECT_EQ(r.status, frame::kStatusOk);
  EXPECT_TRUE(r.state_changed);
  EXPECT_EQ(write(s, "SelfCert", 300, {1, 2, 3}).status, frame::kStatusOk);

  // Seven bytes from 298 span 298 to 304: two unwritten bytes, the three written at 300, then two
  // more unwritten.
  r = read(s, "SelfCert", 298, 7);
  ASSERT_EQ(r.status, frame::kStatusOk);
  EXPECT_EQ(r.payload, (std::vector<uint8_t>{0, 0, 1, 2, 3, 0, 0}));  // unwritten bytes read 0
  EXPECT_FALSE(r.state_changed);

  EXPECT_EQ(remove(s, "SelfCert").status, frame::kStatusOk);
  // Once deleted, the name is gone, so reading it answers file-not-found rather than an empty
  // file.
  EXPECT_EQ(read(s, "SelfCert", 0, 1).status, frame::kStatusFileNotFound);
}

TEST(FwFiles, RefusalsCarryTheirStatusAndChangeNothing) {
  DeviceState s;
  ASSERT_EQ(create(s, "index", 1024).status, frame::kStatusOk);
  const std::string name128(128, 'n');
  // Every request below runs while the array is built, in order, against the same state; each
  // refusal must leave the state alone so that later cases still see only the 1024-byte file.
  struct Case {
    const char* what;
    Reply reply;
    // Write past end: 1020 + 5 = 1025 exceeds the declared 1024. A read offset of 1025 lies past
    // the end, while an offset equal to the size is allowed (see the next test).
    uint32_t status;
  } cases[] = {
      {"create existing", create(s, "index", 16), frame::kStatusFileExists},
      {"read missing", read(s, "nothing", 0, 4), frame::kStatusFileNotFound},
      {"write missing", write(s, "nothing", 0, {1}), frame::kStatusFileNotFound},
      {"delete missing", remove(s, "nothing"), frame::kStatusFileNotFound},
      {"write past end", write(s, "index", 1020, {1, 2, 3, 4, 5}), frame::kStatusBadParameter},
      {"read offset past end", read(s, "index", 1025, 1), frame::kStatusBadParameter},
      {"empty name", create(s, "", 16), frame::kStatusBadParameter},
      {"short create", run(s, 0xD000, name_field("x")), frame::kStatusBadParameter},
      {"short delete", run(s, 0xD010, {1, 2, 3}), frame::kStatusBadParameter},
      {"write data shorter than announced",
       run(s, 0xD110, [] {
         // The length word announces 9 data bytes, but only 2 follow.
         std::vector<uint8_t> p = name_field("index");
         p.insert(p.end(), {0, 0, 0, 0, 0, 0, 0, 9, 1, 2});
         return p;
       }()),
       frame::kStatusBadParameter},
      {"certificate request of 8 bytes", run(s, 0xC026, std::vector<uint8_t>(8)),
       frame::kStatusBadParameter},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.what;
    EXPECT_FALSE(c.reply.state_changed) << c.what;
  }
  // After all refusals, only the file created first remains, with its declared size and no stored
  // bytes, so creating a file records a size without filling any data.
  EXPECT_EQ(s.files.size(), 1u);
  EXPECT_EQ(s.files.at("index").declared_size, 1024u);
  EXPECT_TRUE(s.files.at("index").data.empty());
  EXPECT_EQ(create(s, name128, 8).status, frame::kStatusOk) << "a full 128-byte name field is a name";
}

TEST(FwFiles, ReadsStopAtTheFileEndAndTheLargestReply) {
  DeviceState s;
  ASSERT_EQ(create(s, "big", 4096).status, frame::kStatusOk);
  ASSERT_EQ(create(s, "count", 144).status, frame::kStatusOk);
  // Returned length is the smaller of the request and size minus offset, capped at 2032 here. So
  // count at 140 with 16 gives 4, big at 0 with 4096 gives 2032, big at 4000 with 200 gives 96,
  // and an offset equal to the size gives an empty OK reply.
  struct Case {
    const char* name;
    uint32_t offset;
    uint16_t length;
    size_t returned;
  } cases[] = {
      {"count", 0, 4, 4},     {"count", 140, 16, 4}, {"count", 144, 4, 0},
      {"big", 0, 4096, 2032}, {"big", 4000, 200, 96}, {"big", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Reply r = read(s, c.name, c.offset, c.length);
    EXPECT_EQ(r.status, frame::kStatusOk) << c.name << " @" << c.offset;
    EXPECT_EQ(r.payload.size(), c.returned) << c.name << " @" << c.offset;
  }
}

TEST(FwFiles, CapacityCountsDeclaredSizes) {
  DeviceState s;
  // Size 0 stands for 65536, the one size above the 16-bit field.
  const size_t files = kFileStoreCapacity / kMaxFileSize;
  // Integer division gives how many maximal files fit. After they are created, even one more byte
  // is refused although none holds data, so capacity counts declared sizes.
  for (size_t i = 0; i < files; ++i)
    ASSERT_EQ(create(s, "f" + std::to_string(i), 0).status, frame::kStatusOk) << i;
  EXPECT_EQ(s.files.at("f0").declared_size, kMaxFileSize);
  EXPECT_EQ(create(s, "one more", 1).status, frame::kStatusOutOfSpace);
  EXPECT_EQ(remove(s, "f0").status, frame::kStatusOk);
  // Freeing one maximal file leaves room for 65535 bytes, the largest size the 16-bit field states
  // directly.
  EXPECT_EQ(create(s, "one more", 65535).status, frame::kStatusOk);
}

TEST(FwFiles, FilesSurviveTheStateCodec) {
  DeviceState s;
  const std::string long_name(128, 'L');
  ASSERT_EQ(create(s, long_name, 4096).status, frame::kStatusOk);
  // The write ends exactly at the declared end (4032 + 64 = 4096), under a name that fills the
  // whole name field.
  ASSERT_EQ(write(s, long_name, 4032, std::vector<uint8_t>(64, 0xA5)).status, frame::kStatusOk);
  // A file that was never written must keep its declared size through the codec.
  ASSERT_EQ(create(s, "empty", 10).status, frame::kStatusOk);

  const SecretBytes bytes = encode_state(s);
  DeviceState back;
  ASSERT_TRUE(decode_state(bytes.data(), bytes.size(), &back));
  Reply r = read(back, long_name, 4032, 64);
  ASSERT_EQ(r.status, frame::kStatusOk);
  EXPECT_EQ(r.payload, std::vector<uint8_t>(64, 0xA5));
  EXPECT_EQ(back.files.at("empty").declared_size, 10u);
}

TEST(FwCert, ExportAnswersTheDeviceCertificate) {
  DeviceState s;
  // Twelve bytes in three big-endian words; the eight-byte form is refused in the refusals test.
  std::vector<uint8_t> p(12);
  frame::put_be32(&p[0], 1);
  frame::put_be32(&p[4], 2);
  frame::put_be32(&p[8], 3);
  Reply r = run(s, 0xC026, p);
  ASSERT_EQ(r.status, frame::kStatusOk);
  const uint8_t* der = r.payload.data();
  // d2i_X509 advances der past the bytes it parsed, which the next check uses to see that the
  // whole reply was consumed.
  X509* cert = d2i_X509(nullptr, &der, long(r.payload.size()));
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(der, r.payload.data() + r.payload.size()) << "exactly one certificate, no trailer";
  X509_free(cert);
}

}  // namespace
}  // namespace firmware
