// The device's SM3, SHA-1 and SHA-256. The device keeps nothing between hash commands: the whole
// running state travels to the host as a 112-byte blob and comes back with the next command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace firmware {

// Algorithm codes as they stand in the hash commands.
enum class HashAlg : uint32_t { kSm3 = 1, kSha1 = 2, kSha256 = 3 };

inline constexpr size_t kHashStateSize = 112;
inline constexpr size_t kHashBlock = 64;

std::optional<HashAlg> hash_alg_from_code(uint32_t code);
size_t hash_digest_size(HashAlg alg);

class HashEngine {
 public:
  explicit HashEngine(HashAlg alg);

  // Rebuilds an engine from a blob written by save(); nothing when the blob is not a state this
  // device wrote (unknown algorithm, inconsistent counters).
  static std::optional<HashEngine> load(const uint8_t* blob);
  void save(uint8_t* blob) const;

  void update(const uint8_t* data, size_t n);
  // Writes the digest (hash_digest_size bytes) and returns its size. The engine is spent after.
  size_t finish(uint8_t* out);

  HashAlg alg() const { return alg_; }

 private:
  void compress(const uint8_t* block);

  HashAlg alg_;
  std::array<uint32_t, 8> h_{};
  uint64_t total_ = 0;  // message bytes hashed so far
  std::array<uint8_t, kHashBlock> buf_{};
};

// One-shot digest, for the device's own uses (SM2 identity hashing and key derivation).
std::vector<uint8_t> hash_once(HashAlg alg, const uint8_t* data, size_t n);

}  // namespace firmware
