/*
 * Loads a target's seed files and runs each one through the entry, followed by mutated copies. The
 * copies come from an mt19937 seeded with the target name's hash, so a run repeats the same
 * variants. Each variant is a fresh copy of its seed with one to three mutate calls applied.
 */
#include "tests/fuzz/corpus_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fuzzsupport {
namespace {

using Bytes = std::vector<uint8_t>;

// One change of the kinds that find bugs in length and field checks.
void mutate(Bytes* b, std::mt19937& rng) {
  static constexpr uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
  static constexpr uint32_t kWords[] = {0, 1, 0x7F, 0x80, 0x7F0, 0x800, 0xFFFF, 0x10000,
                                        0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  // On an empty input `at` is 0: the overwrite cases do nothing, resize(0) keeps it empty, and
  // only insertion grows it.
  const size_t at = b->empty() ? 0 : rng() % b->size();
  switch (rng() % 5) {
    case 0:
      if (!b->empty()) (*b)[at] ^= uint8_t(1 + rng() % 255);
      break;
    case 1:
      if (!b->empty()) (*b)[at] = kBytes[rng() % std::size(kBytes)];
      break;
    case 2:
      // Cuts everything from `at` onward; at 0 the input becomes empty.
      b->resize(at);
      break;
    case 3: {
      Bytes extra(1 + rng() % 16);
      for (auto& x : extra) x = uint8_t(rng());
      // Inserts 1 to 16 random bytes before `at`.
      b->insert(b->begin() + long(at), extra.begin(), extra.end());
      break;
    }
    default: {
      // A 32-bit boundary value, in either byte order.
      const uint32_t w = kWords[rng() % std::size(kWords)];
      const bool big = rng() % 2 == 0;
      // Only the bytes that fit are written: at the last byte, only one of the four lands.
      for (size_t i = 0; i < 4 && at + i < b->size(); ++i)
        (*b)[at + i] = uint8_t(big ? w >> (24 - 8 * i) : w >> (8 * i));
      break;
    }
  }
}

}  // namespace

std::vector<std::vector<uint8_t>> corpus_of(const std::string& target) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(FUZZ_CORPUS_DIR) / target;
  std::vector<fs::path> files;
  std::error_code ec;
  // A missing directory sets ec and yields no entries, so it surfaces through the EXPECT below
  // rather than as an exception.
  for (const auto& item : fs::directory_iterator(dir, ec))
    if (item.is_regular_file()) files.push_back(item.path());
  // Directory order is unspecified, so sorting keeps the seed order, and with it the random
  // sequence, repeatable.
  std::sort(files.begin(), files.end());
  std::vector<Bytes> seeds;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_FALSE(seeds.empty()) << "no seed files in " << dir;
  return seeds;
}

void replay_corpus(const std::string& target, const Entry& entry, int variants) {
  const std::vector<Bytes> seeds = corpus_of(target);
  std::mt19937 rng(uint32_t(std::hash<std::string>()(target)));
  for (const Bytes& seed : seeds) {
    // The unchanged seed runs first.
    entry(seed.data(), seed.size());
    for (int v = 0; v < variants; ++v) {
      Bytes b = seed;
      for (int changes = 1 + int(rng() % 3); changes > 0; --changes) mutate(&b, rng);
      entry(b.data(), b.size());
    }
  }
}

}  // namespace fuzzsupport
