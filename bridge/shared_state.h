// The tables through which the acceptor, the 128 reader threads and the USB worker co-operate.
// Index i ties together connection record i, request slot i, event i and reader thread i. All of
// it is created once at start-up and lives until the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "frame/frame.h"
#include "platform/event.h"
#include "platform/net.h"
#include "platform/system.h"

namespace bridge {

inline constexpr int kSlotCount = 128;

struct ConnectionRecord {
  // 1 while a connection is assigned. Set by the acceptor, cleared by the record's reader thread;
  // read without a lock.
  std::atomic<int32_t> in_use{0};
  // Written by the acceptor while the record is free, before it signals the record's event; read
  // by the reader thread once the event is signalled.
  platform::Socket socket = platform::kInvalidSocket;
  int32_t slot_index = 0;  // set once at start-up
};

// Every field is guarded by BridgeState::task_mutex. The slot holds a request still to be
// written exactly when socket != -1 and sent_seq != pending_seq.
struct RequestSlot {
  int32_t socket = -1;           // connection whose request is held; -1: no live connection
  uint32_t queued_at = 0;        // seconds of the system clock (low half) when stored
  uint32_t sent_seq = 0;         // sequence number of the last request the worker took
  uint32_t pending_seq = 0;      // sequence number of the request held
  uint32_t replied_seq = 0;      // sequence number of the last request answered to the client
  uint32_t payload_length = 0;   // the request's length word, host order
  uint8_t frame[frame::kMaxFrame] = {};  // as received, header in TCP byte order, zero-padded
};

struct BridgeState {
  ConnectionRecord records[kSlotCount];
  platform::ManualResetEvent slot_event[kSlotCount];  // manual-reset, wakes reader thread i
  // The task mutex ("rodazaruru_task_mutex"): guards slots; only used inside this process.
  std::mutex task_mutex;
  RequestSlot slots[kSlotCount];  // guarded by task_mutex
  // Set (under task_mutex) whenever a slot may have come to hold a request still to be written;
  // cleared (under task_mutex) by the worker only after a search of every slot found none. The
  // worker reads it without the mutex, so a cycle with nothing to write does not take it.
  std::atomic<bool> requests_waiting{false};
  // 1 while the USB worker has the device open with interface 0 claimed. Written by the worker
  // only; read by the reader threads without the mutex.
  std::atomic<int32_t> device_ready{0};
  int64_t started_at = 0;  // set at start-up before any thread starts, then only read
  // The seconds clock behind queued_at, the stale rule and the worker's log times. Set before any
  // thread starts, then only read; tests put a clock that they move by hand.
  int64_t (*clock)() = platform::now_seconds;
};

// Start-up step 1: records numbered, slots free, the state's clock noted as the start.
void init_state(BridgeState& state);

// The 16-byte error frame with `word` on a client's connection; the result is not checked.
void send_error_frame(platform::Socket s, uint32_t word);

}  // namespace bridge
