// Replays random and corrupt inputs through the device fuzz entry point in every build.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "devsim/firmware/device_state.h"
#include "devsim/firmware/state_codec.h"
#include "tests/fuzz/device_entry.h"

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
                                      0x2110, 0x2200, 0x2210, 0x8100, 0x8200, 0x8300, 0xD000,
                                      0xD010, 0xD100, 0xD110};
      uint16_t op = kOps[rng() % (sizeof kOps / sizeof kOps[0])];
      input[1] = 0, input[2] = uint8_t(rng() % 3), input[3] = uint8_t(op >> 8), input[4] = uint8_t(op);
    }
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
    input.insert(input.begin(), uint8_t(2));
    devsimfuzz::run_device(input.data(), input.size());
  }
  std::vector<uint8_t> intact(good.begin(), good.end());
  intact.insert(intact.begin(), uint8_t(2));
  devsimfuzz::run_device(intact.data(), intact.size());
}

}  // namespace
