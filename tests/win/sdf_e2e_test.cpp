// cardapi.dll and certkit.dll as a Windows application uses them. Cross-built into
// windows_tests.exe and run under wine by tests/win/wine_e2e_test.cpp, against the Linux cardsim and
// cardlink. The bridge's address comes only from "cardcfg.ini" beside cardapi.dll (on a port other
// than the default), and failures are logged to "err_log.txt" in the working directory, which the
// Linux side checks afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "certkit/include/certkit.h"
#include "sdf.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns a small integer into a handle value, so tests can pass or compare made-up session numbers.
void* as_handle(uintptr_t h) { return reinterpret_cast<void*>(h); }
// The API takes non-const byte pointers; the const is cast away for input-only arguments, and the
// string must outlive the call.
uint8_t* bytes(const std::string& s) { return reinterpret_cast<uint8_t*>(const_cast<char*>(s.data())); }

// The expected 32-byte SM3 digest of the bytes "abc", shared by the device-hash test and the
// certkit test.
const Bytes kSm3OfAbc = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4,
                         0x6b, 0xdc, 0x10, 0xe4, 0xe2, 0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2,
                         0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};

// Each test opens the device in SetUp and closes it in TearDown, so sessions from open_session
// belong to that device.
class SdfE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDF_OpenDevice(&device_), SDR_OK); }
  void TearDown() override { SDF_CloseDevice(device_); }
  // EXPECT rather than ASSERT, since ASSERT cannot return a value from a non-void helper; on
  // failure the null session reaches the caller's checks.
  void* open_session() {
    void* s = nullptr;
    EXPECT_EQ(SDF_OpenSession(device_, &s), SDR_OK);
    return s;
  }
  void* device_ = nullptr;
};

TEST_F(SdfE2E, DeviceAndSessionHandles) {
  void* again = nullptr;
  EXPECT_EQ(SDF_OpenDevice(&again), SDR_OK);
  // A second open returns the same handle: one device object per process.
  EXPECT_EQ(again, device_);
  void* s = open_session();
  EXPECT_EQ(s, as_handle(1));
  DEVICEINFO info{};
  ASSERT_EQ(SDF_GetDeviceInfo(s, &info), SDR_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.IssuerName), "Kova Technology Co., Ltd");

  void* closed = open_session();
  ASSERT_EQ(SDF_CloseSession(closed), SDR_OK);
  // Null, an out-of-range number and a just-closed handle must all be refused with the same code,
  // for both a request and a close.
  for (void* bad : {as_handle(0), as_handle(1000), closed}) {
    uint8_t r[8];
    EXPECT_EQ(SDF_GenerateRandom(bad, 8, r), SDR_INVALID_SESSION);
    EXPECT_EQ(SDF_CloseSession(bad), SDR_INVALID_SESSION);
  }
  EXPECT_EQ(SDF_CloseDevice(device_), SDR_OK);
  // Once the device is closed, a session opened before it reports the device, not the session, as
  // the fault.
  EXPECT_EQ(SDF_GetDeviceInfo(s, &info), SDR_DEVICE_NOT_OPEN);
}

TEST_F(SdfE2E, RandomLengths) {
  // Length 0 and one past 8192 are refused with different codes; 8192 is the largest accepted.
  const struct {
    unsigned length;
    uint32_t want;
  } cases[] = {{0, SDR_BUILDER_ARG}, {1, SDR_OK},    {5, SDR_OK},
               {1985, SDR_OK},       {8192, SDR_OK}, {8193, SDR_INARGERR}};
  void* s = open_session();
  for (const auto& c : cases) {
    // One spare byte past the requested length stays zero unless the call writes beyond it.
    Bytes out(c.length + 1, 0);
    EXPECT_EQ(SDF_GenerateRandom(s, c.length, out.data()), c.want) << c.length;
    EXPECT_EQ(out[c.length], 0) << "written past the length " << c.length;
    // The all-zero check runs only from 16 bytes up, here for 1985 and 8192.
    if (c.want == SDR_OK && c.length >= 16) {
      EXPECT_NE(Bytes(out.begin(), out.end() - 1), Bytes(c.length, 0)) << c.length;
    }
  }
}

TEST_F(SdfE2E, FailureIsLoggedInTheWorkingDirectory) {
  void* s = open_session();
  uint8_t r[1];
  // 8193 is one past the limit, so this call must fail and leave its line in err_log.txt in the
  // current directory.
  ASSERT_EQ(SDF_GenerateRandom(s, 8193, r), SDR_INARGERR);
  std::ifstream log("err_log.txt", std::ios::binary);
  ASSERT_TRUE(log) << "no err_log.txt in the working directory";
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("> PCI_GenerateRandom The Required Random Length Invalid. ret = 0x01000026.\n"),
            std::string::npos)
      << text;
  // The file must begin with '<', while the failure line itself starts with '>'.
  EXPECT_EQ(text[0], '<');
}

TEST_F(SdfE2E, HashSm3) {
  void* s = open_session();
  std::string abc = "abc";
  // A null key and ID with length 0 start the hash without a public key or ID.
  ASSERT_EQ(SDF_HashInit(s, SGD_SM3, nullptr, nullptr, 0), SDR_OK);
  ASSERT_EQ(SDF_HashUpdate(s, bytes(abc), 3), SDR_OK);
  Bytes digest(32);
  unsigned int len = 0;
  ASSERT_EQ(SDF_HashFinal(s, digest.data(), &len), SDR_OK);
  EXPECT_EQ(len, 32u);
  EXPECT_EQ(digest, kSm3OfAbc);
}

TEST_F(SdfE2E, Sm2SignAndVerifyWithKeyIndex1) {
  void* s = open_session();
  std::string password = "k7305219";
  Bytes e(32);
  // e holds 1, 14, 27, ... (i * 13 + 1) and is signed as given.
  for (size_t i = 0; i < e.size(); ++i) e[i] = uint8_t(i * 13 + 1);
  ECCSignature sig{};
  // Signing with key index 1 must fail until its access right is granted with the password.
  EXPECT_NE(SDF_InternalSign_ECC(s, 1, e.data(), 32, &sig), SDR_OK) << "signed without a login";
  ASSERT_EQ(SDF_GetPrivateKeyAccessRight(s, 1, bytes(password), 8), SDR_OK);
  ASSERT_EQ(SDF_InternalSign_ECC(s, 1, e.data(), 32, &sig), SDR_OK);
  ECCrefPublicKey pub{};
  ASSERT_EQ(SDF_ExportSignPublicKey_ECC(s, 1, &pub), SDR_OK);
  EXPECT_EQ(SDF_InternalVerify_ECC(s, 1, e.data(), 32, &sig), SDR_OK);
  EXPECT_EQ(SDF_ExternalVerify_ECC(s, SGD_SM2_1, &pub, e.data(), 32, &sig), SDR_OK);
  // Flipping one bit of e must make the same signature fail external verification.
  e[0] ^= 1;
  EXPECT_NE(SDF_ExternalVerify_ECC(s, SGD_SM2_1, &pub, e.data(), 32, &sig), SDR_OK);
}

TEST_F(SdfE2E, DeviceFileRoundTrip) {
  void* s = open_session();
  std::string name = "windows-test";
  const auto name_len = unsigned(name.size());
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  // The write starts at offset 100 of a 1024-byte file, so its 300 bytes end at 400; reading the
  // same range must return that length and those bytes.
  ASSERT_EQ(SDF_CreateFile(s, bytes(name), name_len, 1024), SDR_OK);
  ASSERT_EQ(SDF_WriteFile(s, bytes(name), name_len, 100, unsigned(data.size()), data.data()), SDR_OK);
  Bytes back(data.size());
  unsigned int len = unsigned(back.size());
  ASSERT_EQ(SDF_ReadFile(s, bytes(name), name_len, 100, &len, back.data()), SDR_OK);
  EXPECT_EQ(len, data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(SDF_DeleteFile(s, bytes(name), name_len), SDR_OK);
  // After the delete, reading even 4 bytes must fail.
  len = 4;
  EXPECT_NE(SDF_ReadFile(s, bytes(name), name_len, 0, &len, back.data()), SDR_OK);
}

TEST_F(SdfE2E, ThreadsOnSharedAndOwnSessions) {
  void* shared = open_session();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Even threads share one session (serialised by its lock), odd ones open their own.
      void* s = shared;
      // Odd threads replace s with their own session; a failed open counts as a failure and ends
      // that thread.
      if (t % 2 == 1 && SDF_OpenSession(device_, &s) != SDR_OK) {
        ++failures;
        return;
      }
      for (int i = 0; i < 10; ++i) {
        uint8_t r[100];
        DEVICEINFO info;
        // 8 threads times 10 rounds of two calls make 160 calls; each non-OK result adds to the
        // atomic counter, which keeps concurrent increments exact.
        if (SDF_GenerateRandom(s, sizeof r, r) != SDR_OK) ++failures;
        if (SDF_GetDeviceInfo(s, &info) != SDR_OK) ++failures;
      }
      // Only a thread's own session is closed here; the shared one stays open.
      if (s != shared && SDF_CloseSession(s) != SDR_OK) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(SdfE2E, BridgeBusyFrameIsTheResult) {
  // 128 sessions take every client slot of the bridge; the next one is answered "busy".
  std::vector<void*> sessions;
  DEVICEINFO info{};
  // Each of the 128 sessions makes a call that must succeed before the next is opened, and all
  // stay open in the vector, still holding their slots when the extra one calls.
  for (int i = 0; i < 128; ++i) {
    sessions.push_back(open_session());
    ASSERT_EQ(SDF_GetDeviceInfo(sessions.back(), &info), SDR_OK) << i;
  }
  void* extra = open_session();
  EXPECT_EQ(SDF_GetDeviceInfo(extra, &info), BRIDGE_ERR_BUSY);
}

TEST(CertkitE2E, HashThroughTheDeviceAndEncodings) {
  void* device = nullptr;
  // certkit's own device calls report success as 0.
  ASSERT_EQ(OpenDevice(&device), 0u);
  Bytes digest(32);
  uint32_t len = 32;
  const unsigned char abc[] = {'a', 'b', 'c'};
  // len goes in as the buffer size, 32, and must come back with the digest filled.
  ASSERT_EQ(CalcHash(device, SGD_SM3, abc, 3, digest.data(), &len), 0u);
  EXPECT_EQ(digest, kSm3OfAbc);
  EXPECT_EQ(CloseDevice(device), 0u);

  // Three bytes give six hex digits plus the terminator, hence 7.
  char hex[7];
  ASSERT_EQ(Hex2Ascii(abc, 3, hex), 0u);
  EXPECT_STREQ(hex, "616263");
  // Three bytes encode to four base64 characters; the test reads text_len characters rather than
  // relying on a terminator in the 4-byte buffer.
  char text[4];
  int text_len = 0;
  ASSERT_EQ(base64_encode(abc, 3, text, &text_len), 0);
  EXPECT_EQ(std::string(text, size_t(text_len)), "YWJj");
}

}  // namespace
