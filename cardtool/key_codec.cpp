/*
 * Converts between cardapi's key and signature records and the DER and PEM forms other tools
 * exchange. The writers take the last kSm2FieldBytes of each right-aligned coordinate or component
 * and build the SubjectPublicKeyInfo or the r,s SEQUENCE with the der helpers. The parsers walk
 * the same structures with der::Reader, require each level to end exactly, and write the values
 * back right-aligned into zeroed records. pem_encode and pem_decode wrap any DER in labelled
 * Base64 using certkit's base64 routines.
 */
#include "cardtool/key_codec.h"

#include <cstring>

#include "certkit/include/certkit.h"

namespace cardtool {
namespace {

// Object identifiers, content octets.
const Bytes kOidEcPublicKey = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};        // 1.2.840.10045.2.1
const Bytes kOidSm2Curve = {0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};     // 1.2.156.10197.1.301
const Bytes kOidRsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};  // 1.2.840.113549.1.1.1

constexpr uint8_t kUncompressedPoint = 0x04;
constexpr size_t kPemLine = 64;

// The last `width` bytes of a right-aligned field of `field` bytes.
const uint8_t* tail(const unsigned char* field, size_t field_size, size_t width) {
  return field + field_size - width;
}

bool same(const uint8_t* p, size_t n, const Bytes& expected) {
  return n == expected.size() && std::memcmp(p, expected.data(), n) == 0;
}

}  // namespace

Bytes sm2_public_key_der(const ECCrefPublicKey& key) {
  Bytes point{kUncompressedPoint};
  // Only the low 32 bytes of each coordinate go into the point, giving 1 + 32 + 32 = 65 bytes as
  // 04 || x || y.
  const uint8_t* x = tail(key.x, sizeof key.x, kSm2FieldBytes);
  const uint8_t* y = tail(key.y, sizeof key.y, kSm2FieldBytes);
  point.insert(point.end(), x, x + kSm2FieldBytes);
  point.insert(point.end(), y, y + kSm2FieldBytes);
  return der::sequence({der::sequence({der::tlv(der::kOid, kOidEcPublicKey), der::tlv(der::kOid, kOidSm2Curve)}),
                        der::bit_string(point)});
}

Bytes rsa_public_key_der(const RSArefPublicKey& key) {
  // Modulus and exponent are passed at their full field width, and der::integer strips the leading
  // zero padding, so an exponent of 65537 ends as 02 03 01 00 01.
  const Bytes rsa_key = der::sequence({der::integer(key.m, sizeof key.m), der::integer(key.e, sizeof key.e)});
  // The rsaEncryption algorithm identifier carries an explicit NULL parameter (05 00), where the
  // SM2 one carries the curve OID instead.
  return der::sequence({der::sequence({der::tlv(der::kOid, kOidRsaEncryption), der::tlv(der::kNull, {})}),
                        der::bit_string(rsa_key)});
}

bool parse_sm2_public_key(const Bytes& der_bytes, ECCrefPublicKey* key) {
  der::Reader outer(der_bytes), info(nullptr, 0), algorithm(nullptr, 0);
  const uint8_t *oid = nullptr, *curve = nullptr, *bits = nullptr;
  size_t oid_n = 0, curve_n = 0, bits_n = 0;
  // The at_end checks refuse trailing bytes at each level, so a key followed by anything else is
  // rejected.
  if (!outer.next(der::kSequence, &info) || !outer.at_end()) return false;
  if (!info.next(der::kSequence, &algorithm) || !algorithm.next(der::kOid, &oid, &oid_n) ||
      !algorithm.next(der::kOid, &curve, &curve_n) || !algorithm.at_end())
    return false;
  if (!same(oid, oid_n, kOidEcPublicKey) || !same(curve, curve_n, kOidSm2Curve)) return false;
  if (!info.next(der::kBitString, &bits, &bits_n) || !info.at_end()) return false;
  // No unused bits, then 04 || x || y.
  if (bits_n != 2 + 2 * kSm2FieldBytes || bits[0] != 0 || bits[1] != kUncompressedPoint) return false;
  // Zeroing first leaves the high bytes of each wider field at 0, which is the right-aligned form
  // the writers read.
  std::memset(key, 0, sizeof *key);
  key->bits = 8 * kSm2FieldBytes;
  std::memcpy(key->x + sizeof key->x - kSm2FieldBytes, bits + 2, kSm2FieldBytes);
  std::memcpy(key->y + sizeof key->y - kSm2FieldBytes, bits + 2 + kSm2FieldBytes, kSm2FieldBytes);
  return true;
}

Bytes sm2_signature_der(const ECCSignature& signature) {
  return der::sequence({der::integer(signature.r, sizeof signature.r),
                        der::integer(signature.s, sizeof signature.s)});
}

bool parse_sm2_signature(const Bytes& der_bytes, ECCSignature* signature) {
  der::Reader outer(der_bytes), pair(nullptr, 0);
  // Cleared before parsing, so on any false return *signature holds zeros rather than earlier
  // bytes.
  std::memset(signature, 0, sizeof *signature);
  uint8_t r[kSm2FieldBytes], s[kSm2FieldBytes];
  if (!outer.next(der::kSequence, &pair) || !outer.at_end()) return false;
  // next_unsigned refuses an r or s longer than 32 bytes after its sign byte, so an oversized
  // value fails instead of being truncated.
  if (!pair.next_unsigned(r, sizeof r) || !pair.next_unsigned(s, sizeof s) || !pair.at_end()) return false;
  std::memcpy(signature->r + sizeof signature->r - kSm2FieldBytes, r, kSm2FieldBytes);
  std::memcpy(signature->s + sizeof signature->s - kSm2FieldBytes, s, kSm2FieldBytes);
  return true;
}

std::string pem_encode(const std::string& label, const Bytes& der_bytes) {
  // Base64 needs 4 characters for every 3 input bytes, rounded up: 100 bytes give 4 * 34 = 136.
  // The string is then trimmed to the length the encoder reports.
  std::string text(4 * ((der_bytes.size() + 2) / 3), '\0');
  int text_length = 0;
  base64_encode(der_bytes.data(), int(der_bytes.size()), text.data(), &text_length);
  text.resize(size_t(text_length));
  std::string out = "-----BEGIN " + label + "-----\n";
  // A 136-character body becomes lines of 64, 64 and 8 characters.
  for (size_t i = 0; i < text.size(); i += kPemLine) out += text.substr(i, kPemLine) + "\n";
  return out + "-----END " + label + "-----\n";
}

bool pem_decode(const std::string& text, const std::string& label, Bytes* der_bytes) {
  const std::string begin = "-----BEGIN " + label + "-----";
  const std::string end = "-----END " + label + "-----";
  const size_t b = text.find(begin);
  if (b == std::string::npos) return false;
  const size_t e = text.find(end, b + begin.size());
  if (e == std::string::npos) return false;
  std::string body;
  // Spaces, tabs and line breaks inside the block are dropped, so CRLF files and indented PEM
  // decode alike.
  for (size_t i = b + begin.size(); i < e; ++i)
    if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ' && text[i] != '\t') body += text[i];
  // An empty body, or one whose length is not a multiple of 4, is refused before decoding.
  if (body.empty() || body.size() % 4 != 0) return false;
  // Three bytes per four characters is the most the decoder can produce; the length base64_decode
  // reports then trims off what padding did not fill.
  der_bytes->assign(3 * (body.size() / 4), 0);
  int length = 0;
  if (base64_decode(body.data(), int(body.size()), der_bytes->data(), &length) != CERTKIT_BASE64_OK)
    return false;
  der_bytes->resize(size_t(length));
  return true;
}

}  // namespace cardtool
