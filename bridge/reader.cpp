#include "bridge/reader.h"

#include <cstring>

#include "bridge/frame_trace.h"
#include "bridge/service_log.h"

namespace bridge {

void store_request(BridgeState& state, int index, platform::Socket sock, SequenceCounter& seq,
                   const FrameAssembler& assembler) {
  std::lock_guard<std::mutex> lock(state.task_mutex);
  RequestSlot& slot = state.slots[index];
  slot.queued_at = uint32_t(state.clock());
  slot.pending_seq = seq.take();
  slot.socket = sock;
  slot.payload_length = assembler.payload_length();
  // Only this request's bytes: the padding written to the device carries nothing older.
  std::memcpy(slot.frame, assembler.frame(), assembler.held());
  std::memset(slot.frame + assembler.held(), 0, sizeof slot.frame - assembler.held());
}

void release_slot(BridgeState& state, int index) {
  std::lock_guard<std::mutex> lock(state.task_mutex);
  state.slots[index].socket = -1;
}

namespace {

void serve_connection(BridgeState& state, int index, platform::Socket sock, SequenceCounter& seq,
                      FrameAssembler& assembler) {
  assembler.reset();
  for (;;) {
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
        if (state.device_ready.load() == 0) send_error_frame(sock, frame::kBridgeNotReady);
        else store_request(state, index, sock, seq, assembler);
        assembler.reset();
        break;
    }
  }
}

}  // namespace

void run_reader(BridgeState& state, int index) {
  ConnectionRecord& record = state.records[index];
  SequenceCounter seq{uint32_t(index)};  // kept across connections of this index
  FrameAssembler assembler;
  for (;;) {
    state.slot_event[index].wait();
    const platform::Socket sock = record.socket;
    serve_connection(state, index, sock, seq, assembler);
    release_slot(state, index);
    platform::shutdown_receive(sock);
    platform::close_socket(sock);
    // Reset before the record is offered again, so a new assignment cannot be lost.
    state.slot_event[index].reset();
    record.in_use.store(0);
  }
}

}  // namespace bridge
