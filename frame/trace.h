// Frame traces for cardapi (CARDAPI_TRACE=1) and cardlink (CARDLINK_TRACE=1): a frame's header
// decoded and its payload in hexadecimal, except where the payload can carry a secret (passwords,
// private and symmetric keys, decrypted data, random bytes that may become keys): such a payload
// shows only its length and "masked". The rule is per command and per direction; a command this
// table does not know is masked both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace frame {

struct CommandTraits {
  uint32_t command;    // low 16 bits of a request's code
  const char* name;
  bool secret_request;
  bool secret_reply;
};

// The traits of the command in the low 16 bits of code; nullptr for a command the table lacks.
const CommandTraits* command_traits(uint32_t code);

// A request frame as it travels on TCP (header little-endian); size is the number of bytes at
// frame, of which the payload shown is at most what the header announces.
std::string describe_request(const uint8_t* frame, size_t size);
// A reply frame (header little-endian) to a request whose code was request_code.
std::string describe_reply(uint32_t request_code, const uint8_t* frame, size_t size);

}  // namespace frame
