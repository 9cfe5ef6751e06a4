// What every fuzz entry point does with a broken promise: abort, which libFuzzer reports as a
// crash (with the input kept) and a replay test as a failed test.
#pragma once

#include <cstdlib>

namespace fuzzsupport {

inline void promise(bool kept) {
  if (!kept) std::abort();
}

}  // namespace fuzzsupport
