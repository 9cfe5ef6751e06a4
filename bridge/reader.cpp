#include "bridge/reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "bridge/frame_trace.h"
#include "bridge/service_log.h"

namespace bridge {

namespace {

// False, storing nothing, while no device is claimed. The flag is read under the task mutex: the
// worker clears it before it answers the requests left in the slots under the same mutex, so a
// request is either stored in time to be answered by the worker or refused here, never left
// waiting for a device that has gone.
bool store_request(BridgeState& state, int index, platform::Socket sock, SequenceCounter& seq,
                   const FrameAssembler& assembler) {
  std::lock_guard<std::mutex> lock(state.task_mutex);
  if (state.device_ready.load() == 0) return false;
  RequestSlot& slot = state.slots[index];
  slot.queued_at = uint32_t(state.clock());
  slot.pending_seq = seq.take();
  slot.socket = sock;
  slot.payload_length = assembler.payload_length();
  // Only this request's bytes: the padding written to the device carries nothing older.
  std::memcpy(slot.frame, assembler.frame(), assembler.held());
  std::memset(slot.frame + assembler.held(), 0, sizeof slot.frame - assembler.held());
  state.requests_waiting.store(true);
  return true;
}

}  // namespace

void hand_over_request(BridgeState& state, int index, platform::Socket sock, SequenceCounter& seq,
                       const FrameAssembler& assembler) {
  if (!store_request(state, index, sock, seq, assembler)) send_error_frame(sock, frame::kBridgeNotReady);
}

void release_slot(BridgeState& state, int index) {
  std::lock_guard<std::mutex> lock(state.task_mutex);
  state.slots[index].socket = -1;
}

namespace {

// Returns when the connection has ended, or has been given up because its partial frame stopped
// coming.
void serve_connection(BridgeState& state, int index, platform::Socket sock, SequenceCounter& seq,
                      FrameAssembler& assembler, int partial_frame_ms) {
  assembler.reset();
  for (;;) {
    if (assembler.held() > 0 && platform::wait_readable(sock, partial_frame_ms) == 0) {
      service_log(kLogError, "Close tcp connection: no progress in a partial frame.\n");
      return;
    }
    const long got = platform::sock_recv(sock, assembler.space(), assembler.space_left());
    if (got <= 0) return;
    switch (assembler.commit(size_t(got))) {
      case FrameAssembler::Decision::kNeedMore:
        break;
      case FrameAssembler::Decision::kMalformed:
        service_log(kLogError, "Receive incorrect data from tcp.");
        send_error_frame(sock, frame::kBridgeBadFrame);
        assembler.reset();
        break;
      case FrameAssembler::Decision::kComplete:
        if (frame_trace_on()) trace_request(index, assembler.frame(), assembler.held());
        hand_over_request(state, index, sock, seq, assembler);
        assembler.reset();
        break;
    }
  }
}

}  // namespace

void run_reader(BridgeState& state, int index, ReaderTiming timing) {
  ConnectionRecord& record = state.records[index];
  SequenceCounter seq{uint32_t(index)};  // kept across connections of this index
  FrameAssembler assembler;
  const int partial_frame_ms = int(std::min<int64_t>(int64_t(timing.partial_frame_seconds) * 1000, INT_MAX));
  for (;;) {
    state.slot_event[index].wait();
    const platform::Socket sock = record.socket;
    serve_connection(state, index, sock, seq, assembler, partial_frame_ms);
    release_slot(state, index);
    platform::shutdown_receive(sock);
    platform::close_socket(sock);
    // Reset before the record is offered again, so a new assignment cannot be lost.
    state.slot_event[index].reset();
    record.in_use.store(0);
  }
}

}  // namespace bridge
