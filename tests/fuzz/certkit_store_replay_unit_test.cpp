// The certificate store's fuzz corpus, replayed against the scripted device with variants of each
// seed: lists, look-ups, deletions, additions and root and device certificate reads over damaged
// index files, records and counters.
#include <gtest/gtest.h>

#include "tests/fuzz/certkit_store_entry.h"
#include "tests/fuzz/corpus_replay.h"

namespace {

TEST(CertkitStoreReplay, SeedsAndTheirVariantsKeepEveryPromise) {
  fuzzsupport::replay_corpus("certkit_store", certkitfuzz::run_store, 300);
}

}  // namespace
