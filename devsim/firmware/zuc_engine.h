// The device's ZUC-128: the keystream generator and, on top of it, the three running operations of
// the ZUC commands: plain keystream, confidentiality (128-EEA3: data XOR keystream) and integrity
// (128-EIA3 MAC). The device keeps nothing between ZUC commands: the whole running operation
// travels to the host as a 100-byte blob and comes back with the next command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace firmware {

inline constexpr size_t kZucKeySize = 16;
inline constexpr size_t kZucIvSize = 16;
inline constexpr size_t kZucStateSize = 100;

// Modes as the commands number them.
enum class ZucMode : uint8_t { kKeystream = 1, kConfidentiality = 2, kIntegrity = 3 };

// ZUC-128: key and IV loading with the D constants, 32 initialisation rounds, then one 32-bit
// keystream word per call.
class ZucGenerator {
 public:
  ZucGenerator(const uint8_t* key, const uint8_t* iv);
  ~ZucGenerator();
  ZucGenerator(const ZucGenerator&) = default;
  ZucGenerator& operator=(const ZucGenerator&) = default;

  uint32_t next();

 private:
  friend class ZucOperation;
  ZucGenerator() = default;
  uint32_t nonlinear(uint32_t x0, uint32_t x1, uint32_t x2);  // F; updates R1, R2
  void shift(uint32_t s16);

  std::array<uint32_t, 16> s_{};  // LFSR cells, 31 bits each, never 0
  uint32_t r1_ = 0;
  uint32_t r2_ = 0;
};

// One running ZUC operation. In the bit-counted modes a step whose length is not a whole number of
// 32-bit words ends the message: such an operation accepts no further data (can_continue false).
class ZucOperation {
 public:
  ZucOperation(ZucMode mode, const uint8_t* key, const uint8_t* iv);

  // Rebuilds an operation from a blob written by save(); nothing when the blob is not a state this
  // device wrote or belongs to another mode.
  static std::optional<ZucOperation> load(const uint8_t* blob, ZucMode mode);
  void save(uint8_t* blob) const;

  ZucMode mode() const { return mode_; }
  bool can_continue() const;

  // Keystream mode: the next `words` keystream words, each big-endian.
  void keystream(size_t words, uint8_t* out);
  // Confidentiality mode: `bits` bits of data (ceil(bits / 32) big-endian words) XOR keystream;
  // the bits of the last word past the length are cleared.
  void crypt(const uint8_t* in, uint32_t bits, uint8_t* out);
  // Integrity mode: adds `bits` bits of message; mac() is then the MAC of the whole message given
  // so far, as if it ended there.
  void absorb(const uint8_t* in, uint32_t bits);
  uint32_t mac() const;

 private:
  ZucOperation() = default;

  ZucMode mode_ = ZucMode::kKeystream;
  ZucGenerator gen_;
  uint64_t count_ = 0;     // words (keystream mode) or bits (other modes) so far
  uint32_t pending_ = 0;   // integrity: keystream word at the message's current word position
  uint32_t tag_ = 0;       // integrity: XOR of the keystream windows of the 1 bits so far
};

}  // namespace firmware
