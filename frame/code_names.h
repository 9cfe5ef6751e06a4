// The names of every result code a user of the system can meet: the library's own codes and the
// transport codes of sdf.h, the bridge words, the device status words, and certkit's codes. One
// table, read both ways; cardtool prints a failure with it and the frame traces name reply codes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace frame {

struct CodeName {
  uint32_t code;
  const char* name;  // the public C name (SDR_*, TCP_ERR_*, BRIDGE_ERR_*, CERTKIT_*) or DEVICE_*
  const char* text;  // what it means, in a few words
};

std::span<const CodeName> code_names();
const CodeName* find_code(uint32_t code);
const CodeName* find_code_name(std::string_view name);

// "0xFB000004 DEVICE_WRONG_PASSWORD (wrong password)", or "0x12345678 (unknown code)".
std::string describe_code(uint32_t code);

// A certkit result: a cardapi code OR-ed with the stage bits of the failing step reads
// "0xFB000D04: CERTKIT_STAGE_ACCESS_RIGHT with 0xFB000004 DEVICE_WRONG_PASSWORD (wrong password)";
// certkit's own codes and anything else as describe_code.
std::string describe_certkit_code(uint32_t code);

}  // namespace frame
