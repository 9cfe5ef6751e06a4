// ZUC against a scripted bridge: the exact start and continue payloads, the state carried from one
// reply to the next request, the running operation ended by every failure, and replies that
// announce more output than the caller made room for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "cardapi/core/device.h"
#include "cardapi/core/session_keys.h"
#include "frame/bytes.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using testsupport::FakeReply;
using testsupport::reply_frame;
using Bytes = std::vector<uint8_t>;

// Answers in the request's layout: a state whose every byte counts the ZUC commands so far, the
// request's length (plus `extra`) as result length, and keystream 4B.., data XOR 0F, or MAC 3A3A3A3A.
class ScriptedZucDevice {
 public:
  std::atomic<uint32_t> extra{0};

  FakeReply operator()(uint32_t code, const Bytes& p) {
    const uint32_t op = code & 0xFFFF;
    if (op < 0x8400 || op > 0x8600 || p.size() < 140) return {reply_frame(0xFB000001, {})};
    ++commands_;
    const uint32_t length = frame::get_le32(p.data() + 136);
    Bytes out(140, 0);
    std::memset(out.data() + 4, commands_, 100);
    frame::put_le32(out.data() + 136, length + extra);
    if (op == 0x8400) out.resize(140 + 4 * size_t(length), 0x4B);
    else if (op == 0x8600) out.resize(144, 0x3A);
    else
      for (size_t i = 140; i < p.size(); ++i) out.push_back(p[i] ^ 0x0F);
    return {reply_frame(0, out)};
  }

 private:
  uint8_t commands_ = 0;
};

class ZucWire : public testsupport::WireFixture {
 protected:
  void SetUp() override { start([this](uint32_t code, const Bytes& p) { return script_(code, p); }); }
  size_t requests() const { return bridge_->requests().size(); }
  uint32_t last_code() const { return bridge_->requests().back(); }
  Bytes last_payload() const { return bridge_->payloads().back(); }
  Bytes last_state() const {
    const Bytes p = last_payload();
    return Bytes(p.begin() + 4, p.begin() + 104);
  }
  // A session key of the given length, as the symmetric and SM2 functions make them.
  void* session_key(const Bytes& key) {
    auto session = cardapi::lookup_session(*cardapi::current_device(), session_);
    void* handle = nullptr;
    EXPECT_EQ(cardapi::issue_session_key(*session, key.data(), uint32_t(key.size()), &handle), SDR_OK);
    return handle;
  }
  static Bytes head(uint32_t step, const Bytes& state, const Bytes& key, const Bytes& iv, uint32_t length) {
    Bytes p(140, 0);
    frame::put_le32(p.data(), step);
    std::copy(state.begin(), state.end(), p.begin() + 4);
    std::copy(key.begin(), key.end(), p.begin() + 104);
    std::copy(iv.begin(), iv.end(), p.begin() + 120);
    frame::put_le32(p.data() + 136, length);
    return p;
  }

  ScriptedZucDevice script_;
};

TEST_F(ZucWire, ConfidentialityWithADeviceKeyStartsAndContinuesWithTheState) {
  uint32_t index_word = 5;
  Bytes iv(16);
  for (size_t i = 0; i < 16; ++i) iv[i] = uint8_t(0xB0 + i);
  Bytes data(240);  // room for 1880 bits: 59 words
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  Bytes out(240, 0xEE);
  // 1000 bits occupy 32 words: 128 bytes out.
  ASSERT_EQ(SDF_ZucInit(session_, SGD_ZUC_EEA3, &index_word, iv.data(), data.data(), 1000, out.data()), SDR_OK);
  EXPECT_EQ(last_code(), 0x00058500u);
  Bytes expected = head(0, {}, {}, iv, 1000);
  expected.insert(expected.end(), data.begin(), data.begin() + 128);
  EXPECT_EQ(last_payload(), expected);
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(out[i], data[i] ^ 0x0F) << i;
  EXPECT_EQ(out[128], 0xEE);

  // A continuation sends the state of the last reply, no key index, key or IV.
  ASSERT_EQ(SDF_ZucUpdate(session_, data.data(), 64, out.data()), SDR_OK);
  EXPECT_EQ(last_code(), 0x8500u);
  expected = head(1, Bytes(100, 1), {}, {}, 64);
  expected.insert(expected.end(), data.begin(), data.begin() + 8);
  EXPECT_EQ(last_payload(), expected);
  ASSERT_EQ(SDF_ZucUpdate(session_, data.data(), 1880, out.data()), SDR_OK);
  EXPECT_EQ(last_state(), Bytes(100, 2));

  EXPECT_EQ(SDF_ZucFinal(session_), SDR_OK);
  EXPECT_EQ(SDF_ZucFinal(session_), SDR_INVALID_SESSION);
}

TEST_F(ZucWire, SessionKeysCarryTheirBytesAndMustNotBeEightBytesLong) {
  Bytes key(16);
  for (size_t i = 0; i < 16; ++i) key[i] = uint8_t(0xA0 + i);
  Bytes out(8 * 4);
  ASSERT_EQ(SDF_ZucInit(session_, SGD_ZUC_KEYSTREAM, session_key(key), nullptr, nullptr, 8, out.data()), SDR_OK);
  EXPECT_EQ(last_code(), 0x8400u);
  EXPECT_EQ(last_payload(), head(0, {}, key, {}, 8));  // 8 keystream words, no data
  EXPECT_EQ(out, Bytes(32, 0x4B));

  const size_t sent = requests();
  EXPECT_EQ(SDF_ZucInit(session_, SGD_ZUC_EEA3, session_key(Bytes(8, 1)), nullptr, out.data(), 32, out.data()),
            SDR_KEYHANDLE);
  EXPECT_EQ(requests(), sent);
  // The refused key left the running operation alone.
  EXPECT_EQ(SDF_ZucUpdate(session_, out.data(), 1, out.data()), SDR_OK);

  Bytes mac(4);
  ASSERT_EQ(SDF_ZucInit(session_, SGD_ZUC_EIA3, session_key(key), nullptr, out.data(), 100, mac.data()), SDR_OK);
  EXPECT_EQ(last_code(), 0x8600u);
  EXPECT_EQ(mac, Bytes(4, 0x3A));
}

// Each of these ends the running operation (or starts none): the next update finds nothing.
TEST_F(ZucWire, FailuresEndTheOperation) {
  uint32_t index_word = 1;
  Bytes data(2000, 0x11), out(2000, 0);
  auto start = [&] {
    return SDF_ZucInit(session_, SGD_ZUC_EEA3, &index_word, nullptr, data.data(), 64, out.data());
  };
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
    uint32_t rc;
  } cases[] = {
      {"identifier 19", [&] { return SDF_ZucInit(session_, 19, &index_word, nullptr, data.data(), 64, out.data()); },
       SDR_NOT_SUPPORTED},
      {"update of 1881", [&] { return SDF_ZucUpdate(session_, data.data(), 1881, out.data()); }, SDR_INARGERR},
      {"update without data", [&] { return SDF_ZucUpdate(session_, nullptr, 32, out.data()); }, SDR_INARGERR},
      {"update without output", [&] { return SDF_ZucUpdate(session_, data.data(), 32, nullptr); }, SDR_BUILDER_ARG},
      {"update of 0 bits", [&] { return SDF_ZucUpdate(session_, data.data(), 0, out.data()); }, SDR_BUILDER_ARG},
      {"keystream of 451 words", [&] { return SDF_ZucInit(session_, SGD_ZUC_KEYSTREAM, &index_word, nullptr, nullptr, 451, out.data()); },
       SDR_BUILDER_ARG},
      {"confidentiality without data", [&] { return SDF_ZucInit(session_, SGD_ZUC_EEA3, &index_word, nullptr, nullptr, 64, out.data()); },
       SDR_BUILDER_ARG},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(start(), SDR_OK) << c.name;
    const size_t sent = requests();
    EXPECT_EQ(c.call(), c.rc) << c.name;
    EXPECT_EQ(requests(), sent) << c.name;
    EXPECT_EQ(SDF_ZucUpdate(session_, data.data(), 32, out.data()), SDR_INVALID_SESSION) << c.name;
  }
  EXPECT_EQ(SDF_ZucFinal(session_), SDR_INVALID_SESSION);

  // A reply announcing more output than the request made room for is refused, and ends it too.
  ASSERT_EQ(start(), SDR_OK);
  script_.extra = 32;
  out.assign(2000, 0xEE);
  EXPECT_EQ(SDF_ZucUpdate(session_, data.data(), 64, out.data()), SDR_LENGTH_MISMATCH);
  EXPECT_EQ(out, Bytes(2000, 0xEE));
  EXPECT_EQ(SDF_ZucUpdate(session_, data.data(), 32, out.data()), SDR_INVALID_SESSION);
}

// A start while an operation runs replaces it (the sanitizer build checks that the old context is
// freed): the continuation carries the new operation's state.
TEST_F(ZucWire, StartingAgainReplacesTheRunningOperation) {
  uint32_t index_word = 1;
  Bytes data(8, 0x22), out(8);
  ASSERT_EQ(SDF_ZucInit(session_, SGD_ZUC_EEA3, &index_word, nullptr, data.data(), 32, out.data()), SDR_OK);
  ASSERT_EQ(SDF_ZucInit(session_, SGD_ZUC_EIA3, &index_word, nullptr, data.data(), 32, out.data()), SDR_OK);
  ASSERT_EQ(SDF_ZucUpdate(session_, data.data(), 32, out.data()), SDR_OK);
  EXPECT_EQ(last_code(), 0x8600u);
  EXPECT_EQ(last_state(), Bytes(100, 2));
}

}  // namespace
