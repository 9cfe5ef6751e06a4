// The device's SM2 arithmetic on the recommended 256-bit curve: key pairs, signatures over a
// ready-made 32-byte digest, and public-key encryption. All numbers are 32-byte big-endian strings.
// The random k of signing and encryption may be fixed by the caller so that published examples can
// be reproduced.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace firmware {

inline constexpr size_t kSm2Size = 32;
using Sm2Scalar = std::array<uint8_t, kSm2Size>;

struct Sm2Point {
  Sm2Scalar x{};
  Sm2Scalar y{};
};

// The key derivation function of SM2 with SM3: SM3(z ‖ counter) blocks, the 32-bit big-endian
// counter from 1, truncated to n bytes.
void sm2_kdf(const uint8_t* z, size_t z_len, uint8_t* out, size_t n);
// The identity value Z = SM3(ENTL ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ x ‖ y) of a user on the recommended
// curve; false for an ID whose bit length does not fit ENTL's two bytes.
bool sm2_identity_digest(const uint8_t* id, size_t id_len, const Sm2Point& pub, Sm2Scalar* z);

// A fresh key pair.
bool sm2_generate(Sm2Scalar* d, Sm2Point* pub);
// The public point of a private value; false for a value outside 1..n-2.
bool sm2_public_of(const Sm2Scalar& d, Sm2Point* pub);

// Signs the digest e (32 bytes). With fixed_k, that k is used and a k that would need a retry
// fails instead.
bool sm2_sign_digest(const Sm2Scalar& d, const uint8_t* e, Sm2Scalar* r, Sm2Scalar* s,
                     const Sm2Scalar* fixed_k = nullptr);
bool sm2_verify_digest(const Sm2Point& pub, const uint8_t* e, const Sm2Scalar& r,
                       const Sm2Scalar& s);

// Encrypts n bytes; out receives C1 (x1 ‖ y1, 64 bytes) ‖ C3 (32 bytes) ‖ C2 (n bytes).
bool sm2_encrypt(const Sm2Point& pub, const uint8_t* msg, size_t n, std::vector<uint8_t>* out,
                 const Sm2Scalar* fixed_k = nullptr);
// Decrypts C1 (64 bytes), C3 (32 bytes) and C2 (n bytes); false when C1 is not on the curve or
// the check value C3 does not match.
bool sm2_decrypt(const Sm2Scalar& d, const uint8_t* c1, const uint8_t* c3, const uint8_t* c2,
                 size_t n, std::vector<uint8_t>* out);

}  // namespace firmware
