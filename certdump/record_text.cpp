/*
 * Renders the reported bytes as uppercase hexadecimal, two digits per byte, with the length
 * clamped to capacity: bytes 0xAB and 0x01 print as AB01 followed by a newline.
 */
#include "certdump/record_text.h"

namespace certdump {

std::string record_text(const unsigned char* buf, unsigned int length, unsigned int capacity) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (length > capacity) length = capacity;
  std::string text;
  text.reserve(2 * size_t(length) + 1);
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[buf[i] >> 4];
    text += kDigits[buf[i] & 0x0F];
  }
  text += '\n';
  return text;
}

}  // namespace certdump
