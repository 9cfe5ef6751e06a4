// The shared tables: every public result code has one name, and the trace shows or masks each
// command's payloads as its rule says. The headers are read as text, so a code or command added
// there without a table entry fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frame/code_names.h"
#include "frame/frame.h"
#include "frame/trace.h"

namespace {

std::string source(const std::string& path) {
  std::ifstream in(std::string(CARD_SOURCE_DIR) + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using Constants = std::vector<std::pair<std::string, uint32_t>>;

// Every hexadecimal constant of the text whose name begins with the prefix, from lines
// "#define NAME 0x...u" and "inline constexpr uint32_t NAME = 0x...;".
Constants constants(const std::string& text, const std::string& prefix) {
  Constants out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    std::string name, value;
    if (w.size() >= 3 && w[0] == "#define") {
      name = w[1];
      value = w[2];
    } else if (w.size() >= 6 && w[0] == "inline" && w[2] == "uint32_t" && w[4] == "=") {
      name = w[3];
      value = w[5];
    }
    if (name.rfind(prefix, 0) != 0 || value.rfind("0x", 0) != 0) continue;
    out.emplace_back(name, uint32_t(std::stoul(value, nullptr, 16)));
  }
  return out;
}

TEST(CodeNames, EveryPublicCodeIsNamedOnce) {
  Constants codes;
  for (const char* prefix : {"SDR_", "TCP_ERR_", "BRIDGE_ERR_"})
    for (auto& c : constants(source("cardapi/include/sdf.h"), prefix)) codes.push_back(c);
  for (auto& c : constants(source("certkit/include/certkit.h"), "CERTKIT_"))
    if (c.first.rfind("CERTKIT_STAGE_", 0) != 0) codes.push_back(c);
  for (auto& c : constants(source("frame/protocol.h"), "kStatus")) codes.push_back(c);
  ASSERT_GT(codes.size(), 60u);
  for (const auto& [name, value] : codes) {
    const frame::CodeName* c = frame::find_code(value);
    ASSERT_NE(c, nullptr) << name;
    // Public names are the table's names; the device's words have names of their own.
    if (name.rfind("kStatus", 0) != 0) {
      EXPECT_EQ(std::string(c->name), name);
    }
    EXPECT_EQ(frame::find_code_name(c->name), c);
  }
  std::set<uint32_t> values;
  std::set<std::string> names;
  for (const frame::CodeName& c : frame::code_names()) {
    EXPECT_TRUE(values.insert(c.code).second) << c.name;
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
  }
}

TEST(CodeNames, DescriptionsAndCertkitStages) {
  EXPECT_EQ(frame::describe_code(0xFB000004), "0xFB000004 DEVICE_WRONG_PASSWORD (wrong password)");
  EXPECT_EQ(frame::describe_code(0x12345678), "0x12345678 (unknown code)");
  // A cardapi code with certkit's stage bits, certkit's own code, and a code no stage explains.
  EXPECT_EQ(frame::describe_certkit_code(0xFB000D04),
            "0xFB000D04: CERTKIT_STAGE_ACCESS_RIGHT with 0xFB000004 DEVICE_WRONG_PASSWORD (wrong password)");
  EXPECT_EQ(frame::describe_certkit_code(0x01001026),
            "0x01001026: CERTKIT_STAGE_VERIFY with 0x01000026 SDR_INARGERR (argument missing or out of range)");
  EXPECT_EQ(frame::describe_certkit_code(0xE900), "0x0000E900 CERTKIT_NOT_LISTED (serial not in the trusted list)");
  EXPECT_EQ(frame::describe_certkit_code(0x00000400), "0x00000400 (unknown code)");
}

TEST(Trace, EveryCommandHasARule) {
  const Constants commands = constants(source("frame/protocol.h"), "kCmd");
  ASSERT_GT(commands.size(), 50u);
  for (const auto& [name, value] : commands)
    EXPECT_NE(frame::command_traits(value), nullptr) << name;
}

std::vector<uint8_t> tcp_frame(uint32_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(frame::kHeaderSize + payload.size());
  frame::put_tcp_header(f.data(), {0, 7, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), f.begin() + frame::kHeaderSize);
  return f;
}

TEST(Trace, SecretsAreMaskedByCommandAndDirection) {
  // Recognisable bytes: "ab cd ef 12" must never appear where the rule masks.
  const std::vector<uint8_t> payload = {0xAB, 0xCD, 0xEF, 0x12};
  struct Case {
    uint32_t code;
    bool request_shown;
    bool reply_shown;
  } cases[] = {
      {0xC019, false, true},              // login: the password
      {frame::with_key(0x2100, 1), false, true},  // SM2 sign: a private key when carried
      {0x2210, false, false},             // SM2 decrypt: key in, plaintext out
      {0x9110, false, false},             // SM4 CBC decrypt
      {0x9010, false, true},              // SM4 CBC encrypt: the reply is cipher text
      {0x4000, true, false},              // random: may become a key
      {0xC01A, true, false},              // export key
      {0x8200, true, true},               // hash update
      {0xC013, true, true},               // public key export
      {0xBEEF, false, false},             // unknown: masked both ways
  };
  for (const Case& c : cases) {
    const auto f = tcp_frame(c.code, payload);
    const std::string request = frame::describe_request(f.data(), f.size());
    const std::string reply = frame::describe_reply(c.code, f.data(), f.size());
    EXPECT_EQ(request.find("ab cd ef 12") != std::string::npos, c.request_shown) << std::hex << c.code << request;
    EXPECT_EQ(reply.find("ab cd ef 12") != std::string::npos, c.reply_shown) << std::hex << c.code << reply;
    EXPECT_EQ(request.find("payload masked (4 bytes)") == std::string::npos, c.request_shown) << request;
  }
}

TEST(Trace, HeaderDecodedAndShortFramesHandled) {
  const auto f = tcp_frame(frame::with_key(0x2100, 3), {1, 2});
  EXPECT_EQ(frame::describe_request(f.data(), f.size()),
            "request tag=0x00000007 code=0x00032100 length=2 (SM2 sign, key 3), payload masked (2 bytes)");
  auto reply = tcp_frame(0xFB000009, {});
  EXPECT_EQ(frame::describe_reply(0x2100, reply.data(), reply.size()),
            "reply tag=0x00000007 code=0xFB000009 length=0 (DEVICE_NOT_LOGGED_IN, to SM2 sign)");
  // A header announcing more than the bytes present shows only what is there.
  auto cut = tcp_frame(0x8200, {0x11, 0x22, 0x33});
  frame::put_le32(cut.data() + frame::kLengthOffset, 2000);
  EXPECT_EQ(frame::describe_request(cut.data(), cut.size()),
            "request tag=0x00000007 code=0x00008200 length=2000 (hash update), 3 of the 2000 bytes present\n"
            "  0000  11 22 33");
  EXPECT_EQ(frame::describe_request(cut.data(), 5), "request of 5 bytes, shorter than a header");
}

}  // namespace
