// Replays random and corrupt inputs through the device fuzz entry point in every build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "devsim/firmware/device_state.h"
#include "devsim/firmware/state_codec.h"
#include "tests/fuzz/device_entry.h"
#include "tests/fuzz/state_codec_entry.h"

namespace {

TEST(DeviceReplay, RandomFramesAndCommandsKeepEveryPromise) {
  std::mt19937 rng(5050);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> input(1 + rng() % 2100);
    for (auto& b : input) b = uint8_t(rng());
    // Mostly well-formed frames of the device's own command codes with small key indexes; every
    // fourth round a raw frame.
    input[0] = round % 4 == 3 ? 0 : 1;
    if (input[0] == 1 && input.size() > 5) {
      static const uint16_t kOps[] = {0xC001, 0x4000, 0xC019, 0xC013, 0xC026, 0x2000, 0x2100,
                                      0x2110, 0x2200, 0x2210, 0x2300, 0x2310, 0x8100, 0x8200,
                                      0x8300, 0x8400, 0x8500, 0x8600, 0xD000, 0xD010, 0xD100,
                                      0xD110, 0x9000, 0x9110, 0xA010, 0x1100, 0x1111, 0x7001,
                                      0x7110, 0x1777, 0x3010, 0x3100, 0x3210, 0xC01A,
                                      0xC01B, 0xC01C, 0xC01E};
      uint16_t op = kOps[rng() % (sizeof kOps / sizeof kOps[0])];
      input[1] = 0, input[2] = uint8_t(rng() % 3), input[3] = uint8_t(op >> 8), input[4] = uint8_t(op);
    }
    devsimfuzz::run_device(input.data(), input.size());
  }
}

// Random frames almost never pass SM7's start bytes and check byte: build sealed ones of both
// kinds, some with a byte changed afterwards and some with a field changed and the check resealed.
TEST(DeviceReplay, Sm7FramesSealedAndDamaged) {
  std::mt19937 rng(1777);
  for (int round = 0; round < 600; ++round) {
    std::vector<uint8_t> f;
    if (round % 2 == 0) {
      const size_t n = rng() % 2020;
      f = {0x55, 0x80, 0xF8, uint8_t(rng() % 3), 0, uint8_t((n + 16) >> 8), uint8_t(n + 16)};
      f.resize(f.size() + 16 + n);
    } else {
      f = {0x55, 0x80, 0xF7, uint8_t(rng()), 0, 0, 24};
      f.resize(f.size() + 24);
    }
    for (size_t i = 7; i < f.size(); ++i) f[i] = uint8_t(rng());
    f.push_back(0);
    auto seal = [&f] {
      uint8_t x = 0;
      for (size_t i = 1; i + 1 < f.size(); ++i) x ^= f[i];
      f.back() = uint8_t(~x);
    };
    seal();
    if (round % 3 == 1) f[rng() % f.size()] ^= uint8_t(1 + rng() % 255);
    if (round % 3 == 2) f[rng() % 7] = uint8_t(rng()), seal();
    std::vector<uint8_t> input = {1, 0, 0, 0x17, 0x77};
    input.insert(input.end(), f.begin(), f.end());
    devsimfuzz::run_device(input.data(), input.size());
  }
}

TEST(DeviceReplay, CorruptStatesAreRefusedOrRoundTrip) {
  firmware::DeviceState state;
  state.files["f"] = firmware::StoredFile{8, {1, 2, 3}};
  firmware::SecretBytes good = firmware::encode_state(state);
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    std::vector<uint8_t> input(good.begin(), good.end());
    input[rng() % input.size()] ^= uint8_t(1 + rng() % 255);
    if (round % 5 == 0) input.resize(rng() % input.size());
    input.insert(input.begin(), uint8_t(0));  // a whole file, its digest included
    devsimfuzz::run_state(input.data(), input.size());
  }
  std::vector<uint8_t> intact(good.begin(), good.end());
  intact.insert(intact.begin(), uint8_t(0));
  devsimfuzz::run_state(intact.data(), intact.size());
}

}  // namespace
