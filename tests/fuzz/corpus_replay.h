// Replays a fuzz target's committed corpus (corpus/<target>/, a handful of seed files) through its
// entry point in every build, with a number of deterministic variants of each seed: bytes
// flipped, set to boundary values, cut short or grown. A broken promise aborts the test program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fuzzsupport {

using Entry = std::function<void(const uint8_t*, size_t)>;

// The seed files of a target, in name order. Fails the calling test when there are none.
std::vector<std::vector<uint8_t>> corpus_of(const std::string& target);

// Every seed, then `variants` variants of each.
void replay_corpus(const std::string& target, const Entry& entry, int variants);

}  // namespace fuzzsupport
