// The virtual device's TCP link (`cardsim --tcp PORT`, on 127.0.0.1 only): the messages of the
// seqpacket link, one bulk transfer each, over a byte stream. Each message is preceded by its
// length, a 4-byte big-endian number; an empty message is never sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace devsim {

inline constexpr size_t kTcpLengthPrefix = 4;
// A longer announced length means the two sides are out of step: the link is dropped.
inline constexpr uint32_t kTcpMaxMessage = 65536;

// The port of the environment variable CARDSIM_TCP (decimal, 1 to 65535), or 0 when it is unset
// or not a port.
inline uint16_t device_tcp_port() {
  const char* text = std::getenv("CARDSIM_TCP");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  long port = std::strtol(text, &end, 10);
  if (*end != '\0' || port < 1 || port > 65535) return 0;
  return static_cast<uint16_t>(port);
}

}  // namespace devsim
