// Every fuzz target's committed corpus, replayed through its entry point with variants of each
// seed. A broken promise aborts the program, so a failure here is the test program dying with the
// target's name in the last test started.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/fuzz/cardapi_reply_entry.h"
#include "tests/fuzz/cardcfg_entry.h"
#include "tests/fuzz/certdump_entry.h"
#include "tests/fuzz/certkit_encoding_entry.h"
#include "tests/fuzz/corpus_replay.h"
#include "tests/fuzz/device_entry.h"
#include "tests/fuzz/device_ini_entry.h"
#include "tests/fuzz/frame_assembler_entry.h"
#include "tests/fuzz/sm7_reply_entry.h"
#include "tests/fuzz/state_codec_entry.h"

namespace {

struct Target {
  const char* name;
  void (*entry)(const uint8_t*, size_t);
  int variants;
};

// The name, not the bytes, in test listings.
void PrintTo(const Target& target, std::ostream* os) { *os << target.name; }

void frame_assembler(const uint8_t* data, size_t size) { bridgefuzz::run_frame_assembler(data, size); }

const Target kTargets[] = {
    {"frame_assembler", frame_assembler, 200},
    {"device_ini", bridgefuzz::run_device_ini, 200},
    {"device", devsimfuzz::run_device, 100},
    {"state_codec", devsimfuzz::run_state, 300},
    {"cardapi_reply", cardapifuzz::run_reply, 200},
    {"sm7_reply", cardapifuzz::run_sm7_reply, 300},
    {"cardcfg", cardapifuzz::run_cardcfg, 200},
    {"certdump", certdumpfuzz::run_record_read, 200},
    {"certkit_encoding", certkitfuzz::run_encoding, 300},
};

class CorpusReplay : public testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, SeedsAndTheirVariantsKeepEveryPromise) {
  fuzzsupport::replay_corpus(GetParam().name, GetParam().entry, GetParam().variants);
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
