/*
 * Implements three block hashes behind one engine that can be suspended into a byte blob and
 * resumed. update buffers input into 64-byte blocks and hands each full one to the compression
 * function of the engine's algorithm; finish pads the message and writes the chaining words
 * big-endian. save and load move the chaining words, byte count and partial block to and from the
 * blob. hash_once runs the whole cycle in one call.
 */
#include "devsim/firmware/hash_engine.h"

#include <algorithm>
#include <cstring>

#include "frame/bytes.h"

namespace firmware {
namespace {

// Blob layout: algorithm code, eight chaining words, byte count, partial block, and the partial
// block's fill (redundant with the byte count, so a damaged blob is noticed).
constexpr size_t kAlgAt = 0;
// Offsets in bytes: 4 + 32 chaining bytes reach 36, 8 count bytes reach 44, 64 block bytes reach
// 108, and the 4-byte fill ends at 112, which is kHashStateSize.
constexpr size_t kChainAt = 4;
constexpr size_t kTotalAt = 36;
constexpr size_t kBufAt = 44;
constexpr size_t kFillAt = 108;

inline uint32_t rotl(uint32_t x, unsigned n) {
  // The mask and the n == 0 case keep every shift below 32, a shift C++ leaves undefined;
  // sm3_compress passes round numbers up to 63, so rotl(t, 40) rotates by 8.
  n &= 31;
  return n == 0 ? x : (x << n) | (x >> (32 - n));
}

constexpr std::array<uint32_t, 8> kSm3Iv = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                            0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
// Only the first five words are used by sha1_compress; the three zeros stay untouched, and finish
// writes just those five.
constexpr std::array<uint32_t, 8> kSha1Iv = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                             0xC3D2E1F0, 0, 0, 0};
constexpr std::array<uint32_t, 8> kSha256Iv = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void sm3_compress(std::array<uint32_t, 8>& v, const uint8_t* block) {
  uint32_t w[68];
  uint32_t w1[64];
  for (int j = 0; j < 16; ++j) w[j] = frame::get_be32(block + 4 * j);
  auto p0 = [](uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); };
  auto p1 = [](uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); };
  for (int j = 16; j < 68; ++j)
    w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)) ^ rotl(w[j - 13], 7) ^ w[j - 6];
  // Each round uses two schedule words, w[j] and w[j] ^ w[j + 4], which is why the expansion runs
  // to 68 words.
  for (int j = 0; j < 64; ++j) w1[j] = w[j] ^ w[j + 4];
  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
  for (int j = 0; j < 64; ++j) {
    const uint32_t t = j < 16 ? 0x79cc4519u : 0x7a879d8au;
    const uint32_t ss1 = rotl(rotl(a, 12) + e + rotl(t, unsigned(j)), 7);
    const uint32_t ss2 = ss1 ^ rotl(a, 12);
    const uint32_t ff = j < 16 ? (a ^ b ^ c) : ((a & b) | (a & c) | (b & c));
    const uint32_t gg = j < 16 ? (e ^ f ^ g) : ((e & f) | (~e & g));
    const uint32_t tt1 = ff + d + ss2 + w1[j];
    const uint32_t tt2 = gg + h + ss1 + w[j];
    d = c;
    c = rotl(b, 9);
    b = a;
    a = tt1;
    h = g;
    g = rotl(f, 19);
    f = e;
    e = p0(tt2);
  }
  // The new chaining value is the old one XORed with the round result, where the other two
  // algorithms add.
  v[0] ^= a; v[1] ^= b; v[2] ^= c; v[3] ^= d;
  v[4] ^= e; v[5] ^= f; v[6] ^= g; v[7] ^= h;
}

void sha1_compress(std::array<uint32_t, 8>& v, const uint8_t* block) {
  uint32_t w[80];
  for (int j = 0; j < 16; ++j) w[j] = frame::get_be32(block + 4 * j);
  for (int j = 16; j < 80; ++j) w[j] = rotl(w[j - 3] ^ w[j - 8] ^ w[j - 14] ^ w[j - 16], 1);
  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
  for (int j = 0; j < 80; ++j) {
    uint32_t f, k;
    if (j < 20) { f = (b & c) | (~b & d); k = 0x5A827999; }
    else if (j < 40) { f = b ^ c ^ d; k = 0x6ED9EBA1; }
    else if (j < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
    else { f = b ^ c ^ d; k = 0xCA62C1D6; }
    const uint32_t t = rotl(a, 5) + f + e + k + w[j];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  v[0] += a; v[1] += b; v[2] += c; v[3] += d; v[4] += e;
}

void sha256_compress(std::array<uint32_t, 8>& v, const uint8_t* block) {
  uint32_t w[64];
  // Every shift count passed here lies between 2 and 25, so neither shift reaches 32.
  auto rotr = [](uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); };
  for (int j = 0; j < 16; ++j) w[j] = frame::get_be32(block + 4 * j);
  for (int j = 16; j < 64; ++j) {
    const uint32_t s0 = rotr(w[j - 15], 7) ^ rotr(w[j - 15], 18) ^ (w[j - 15] >> 3);
    const uint32_t s1 = rotr(w[j - 2], 17) ^ rotr(w[j - 2], 19) ^ (w[j - 2] >> 10);
    w[j] = w[j - 16] + s0 + w[j - 7] + s1;
  }
  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
  for (int j = 0; j < 64; ++j) {
    const uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    const uint32_t ch = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + ch + kSha256K[j] + w[j];
    const uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  v[0] += a; v[1] += b; v[2] += c; v[3] += d;
  v[4] += e; v[5] += f; v[6] += g; v[7] += h;
}

}  // namespace

std::optional<HashAlg> hash_alg_from_code(uint32_t code) {
  // Codes 1 to 3 are exactly the enumerator values, so the cast is reached only for a named
  // algorithm.
  if (code < 1 || code > 3) return std::nullopt;
  return HashAlg(code);
}

size_t hash_digest_size(HashAlg alg) { return alg == HashAlg::kSha1 ? 20 : 32; }

HashEngine::HashEngine(HashAlg alg) : alg_(alg) {
  h_ = alg == HashAlg::kSm3 ? kSm3Iv : alg == HashAlg::kSha1 ? kSha1Iv : kSha256Iv;
}

std::optional<HashEngine> HashEngine::load(const uint8_t* blob) {
  const auto alg = hash_alg_from_code(frame::get_be32(blob + kAlgAt));
  if (!alg) return std::nullopt;
  HashEngine e(*alg);
  for (size_t i = 0; i < 8; ++i) e.h_[i] = frame::get_be32(blob + kChainAt + 4 * i);
  // The 64-bit byte count is stored as its high word, then its low word.
  e.total_ = uint64_t(frame::get_be32(blob + kTotalAt)) << 32 | frame::get_be32(blob + kTotalAt + 4);
  std::memcpy(e.buf_.data(), blob + kBufAt, kHashBlock);
  // The stored fill must equal the count mod 64; for example, a count of 130 needs a fill of 2,
  // and any mismatch rejects the blob.
  if (frame::get_be32(blob + kFillAt) != e.total_ % kHashBlock) return std::nullopt;
  return e;
}

void HashEngine::save(uint8_t* blob) const {
  frame::put_be32(blob + kAlgAt, uint32_t(alg_));
  for (size_t i = 0; i < 8; ++i) frame::put_be32(blob + kChainAt + 4 * i, h_[i]);
  frame::put_be32(blob + kTotalAt, uint32_t(total_ >> 32));
  frame::put_be32(blob + kTotalAt + 4, uint32_t(total_));
  std::memcpy(blob + kBufAt, buf_.data(), kHashBlock);
  frame::put_be32(blob + kFillAt, uint32_t(total_ % kHashBlock));
}

void HashEngine::compress(const uint8_t* block) {
  switch (alg_) {
    case HashAlg::kSm3: sm3_compress(h_, block); break;
    case HashAlg::kSha1: sha1_compress(h_, block); break;
    case HashAlg::kSha256: sha256_compress(h_, block); break;
  }
}

void HashEngine::update(const uint8_t* data, size_t n) {
  while (n > 0) {
    // The number of buffered bytes is derived from total_, so the count alone tells how full the
    // partial block is.
    const size_t fill = total_ % kHashBlock;
    const size_t take = std::min(n, kHashBlock - fill);
    std::memcpy(buf_.data() + fill, data, take);
    total_ += take;
    data += take;
    n -= take;
    // A block is compressed as soon as it is full, so buf_ never holds a complete, unprocessed
    // block. Example: with 60 bytes buffered and 10 given, 4 bytes complete the block, it is
    // compressed, and the other 6 start the next one.
    if (fill + take == kHashBlock) compress(buf_.data());
  }
}

size_t HashEngine::finish(uint8_t* out) {
  // The bit length is taken before the padding bytes raise total_.
  const uint64_t bits = total_ * 8;
  const uint8_t pad = 0x80;
  update(&pad, 1);
  const uint8_t zero = 0;
  while (total_ % kHashBlock != kHashBlock - 8) update(&zero, 1);
  uint8_t len[8];
  frame::put_be32(len, uint32_t(bits >> 32));
  frame::put_be32(len + 4, uint32_t(bits));
  update(len, 8);
  const size_t n = hash_digest_size(alg_);
  // n / 4 chaining words are written big-endian: five for SHA-1, eight for the other two.
  for (size_t i = 0; i < n / 4; ++i) frame::put_be32(out + 4 * i, h_[i]);
  return n;
}

std::vector<uint8_t> hash_once(HashAlg alg, const uint8_t* data, size_t n) {
  HashEngine e(alg);
  e.update(data, n);
  std::vector<uint8_t> out(hash_digest_size(alg));
  e.finish(out.data());
  return out;
}

}  // namespace firmware
