// The PKCS#1 v1.5 encryption block (block type 2) of the RSA session keys.
#include <cstring>

#include "cardapi/keys/rsa_envelope.h"
#include "platform/system.h"

namespace cardapi {
namespace {

// Random filler bytes, none of them zero: a zero drawn is drawn again.
bool fill_non_zero(uint8_t* filler, size_t n) {
  // The first draw fills all n bytes at once, and only bytes that came out zero are drawn again,
  // one at a time. Any failed draw stops at once, leaving the block incomplete, and the caller
  // then returns -1.
  if (!platform::system_random(filler, n)) return false;
  for (size_t i = 0; i < n; ++i)
    while (filler[i] == 0)
      if (!platform::system_random(&filler[i], 1)) return false;
  return true;
}

}  // namespace

int PaddRSAEncData(int scheme, const uint8_t* data, int length, uint8_t* block, int k) {
  // Worked example with k = 256: the largest L is 245 (256 - 11), which leaves exactly 8 filler
  // bytes. A 16-byte session key gets 256 - 16 - 3 = 237 filler bytes.
  if (scheme != kPaddingEncryptionBlock || block == nullptr || length < 0 ||
      (data == nullptr && length > 0) || length > k - kPaddingOverhead)
    return -1;
  const int filler = k - length - 3;
  block[0] = 0x00;
  block[1] = 0x02;
  if (!fill_non_zero(block + 2, size_t(filler))) return -1;
  block[2 + filler] = 0x00;
  if (length > 0) std::memcpy(block + 3 + filler, data, size_t(length));
  return 0;
}

int UnpaddRSAEncData(int scheme, const uint8_t* block, int k, uint8_t* data, int* length) {
  if (scheme != kPaddingEncryptionBlock || block == nullptr || data == nullptr ||
      length == nullptr || k < kPaddingOverhead)
    return -1;
  if (block[0] != 0x00 || block[1] != 0x02) return -1;
  int filler = 0;
  while (filler < k - 2 && block[2 + filler] != 0) ++filler;
  // filler == k - 2 means the scan reached the end without a zero separator. With k = 256 and 8
  // filler bytes, L comes out as 256 - 3 - 8 = 245.
  if (filler == k - 2 || filler < kPaddingMinFiller) return -1;
  *length = k - 3 - filler;
  if (*length > 0) std::memcpy(data, block + 3 + filler, size_t(*length));
  return 0;
}

}  // namespace cardapi
