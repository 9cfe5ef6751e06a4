// Reader thread i: serves whatever connection the acceptor places in record i, assembles its
// request frames and hands each good one to the USB worker through request slot i.
#pragma once

#include "bridge/frame_assembler.h"
#include "bridge/sequence.h"
#include "bridge/settings.h"
#include "bridge/shared_state.h"

namespace bridge {

// Runs for ever.
void run_reader(BridgeState& state, int index, ReaderTiming timing);

// The two ways a reader touches its request slot, each under the task mutex. The reader thread
// is their only caller in the program; tests that drive the worker in-process use them to stand
// in for reader threads.
// Hands the complete frame held by the assembler to the worker: slot `index` now waits for the
// counter's next number, on connection `sock`, replacing any request still waiting in the slot.
// While no device is claimed nothing is stored and the client gets kBridgeNotReady instead.
void hand_over_request(BridgeState& state, int index, platform::Socket sock, SequenceCounter& seq,
                       const FrameAssembler& assembler);
// Marks slot `index` dead before its connection is closed, so that the worker never sends on a
// closed or reused socket.
void release_slot(BridgeState& state, int index);

}  // namespace bridge
