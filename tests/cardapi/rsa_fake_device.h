// A scripted device behind the fake bridge for the RSA and key import wire tests: it answers
// well-formed records (an RSA public key of a chosen size per slot, random bytes of a known
// pattern, RSA operations that hand their input back) unless the test scripts another answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "cardapi/core/device.h"
#include "frame/bytes.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace rsawire {

using Bytes = std::vector<uint8_t>;

inline Bytes be32(uint32_t v) {
  Bytes b(4);
  frame::put_be32(b.data(), v);
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes slice(const Bytes& b, size_t offset, size_t size) {
  return Bytes(b.begin() + long(offset), b.begin() + long(offset + size));
}

// The random bytes the device hands out: 0x30, 0x31, ...
inline Bytes random_pattern(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(0x30 + i);
  return out;
}

constexpr char kGoodPassword[] = "goodpass";

// What the test may change in the device's answers (read on the bridge's thread).
struct Script {
  std::map<uint32_t, uint32_t> rsa_bits;  // public key size per slot; 1024 otherwise
  Bytes private_result;                   // answer of 0x3210 when set; the input otherwise
  size_t export_length = 16;              // bytes of a 0xC01A answer
  size_t info_length = 52;                // bytes of a 0xC01C answer
};

class RsaWire : public testsupport::WireFixture {
 protected:
  void SetUp() override {
    start([this](uint32_t code, const Bytes& payload) {
      std::lock_guard<std::mutex> hold(mu_);
      return answer(code, payload);
    });
  }

  template <class F>
  void script(F&& change) {
    std::lock_guard<std::mutex> hold(mu_);
    change(script_);
  }
  size_t requests() const { return bridge_->requests().size(); }
  uint32_t last_code() const { return bridge_->requests().back(); }
  Bytes last_payload() const { return bridge_->payloads().back(); }
  // Codes sent since `from` requests.
  std::vector<uint32_t> codes_since(size_t from) const {
    const std::vector<uint32_t> all = bridge_->requests();
    return std::vector<uint32_t>(all.begin() + long(from), all.end());
  }
  uint32_t login(uint32_t index) {
    return SDF_GetPrivateKeyAccessRight(session_, index, (unsigned char*)kGoodPassword, 8);
  }
  platform::Socket socket() const {
    return cardapi::lookup_session(*cardapi::current_device(), session_)->sock;
  }

  std::mutex mu_;
  Script script_;  // guarded by mu_

 private:
  testsupport::FakeReply answer(uint32_t code, const Bytes& p) const {
    using testsupport::reply_frame;
    switch (code & 0xFFFF) {
      case 0xC019:
        return {reply_frame(std::memcmp(p.data() + 4, kGoodPassword, 8) == 0 ? 0 : 0xFB000004, {})};
      case 0x4000:
        return {reply_frame(0, random_pattern(frame::get_be32(p.data())))};
      case 0xC013: {
        const auto it = script_.rsa_bits.find(frame::get_be32(p.data()));
        const uint32_t bits = it == script_.rsa_bits.end() ? 1024 : it->second;
        Bytes modulus(256 - (bits + 7) / 8, 0);
        modulus.resize(256, 0xAB);
        return {reply_frame(0, cat({be32(bits), be32(65537), modulus}))};
      }
      case 0x3000:  // m, d
        return {reply_frame(0, cat({Bytes(256, 0x11), Bytes(256, 0xDD)}))};
      case 0x3010: {  // m, then p, q, dp, dq, qinv (0x21..0x25) right-aligned for the bit count
        const size_t n = (frame::get_be32(p.data()) + 7) / 8, h = (n + 1) / 2;
        Bytes reply(256 - n, 0);
        reply.resize(256, 0x11);
        for (uint8_t v = 0x21; v <= 0x25; ++v) {
          reply.resize(reply.size() + 128 - h, 0);
          reply.resize(reply.size() + h, v);
        }
        return {reply_frame(0, reply)};
      }
      case 0x3100:
      case 0x3200:
        return {reply_frame(0, slice(p, 8, 256))};
      case 0x3210:
        return {reply_frame(
            0, script_.private_result.empty() ? slice(p, 8, 256) : script_.private_result)};
      case 0xC01A:
        return {reply_frame(0, Bytes(script_.export_length, 0x99))};
      case 0xC01C: {
        Bytes info = cat({Bytes{0xEE, 0xEE, 0xEE, 0x5A}, Bytes(16, 0x10), Bytes(32, 0xC0)});
        info.resize(script_.info_length, 0);
        return {reply_frame(0, info)};
      }
      default:
        return {reply_frame(0, {})};
    }
  }
};

}  // namespace rsawire
