/*
 * Opens the listening socket and runs the loop that hands each accepted connection to a reader
 * thread through a connection record. The acceptor claims a record whose in_use is 0, stores the
 * socket and then sets that record's event. The reader clears in_use when the connection ends,
 * which makes the record available again.
 */
#include "bridge/acceptor.h"

#include "bridge/service_log.h"

namespace bridge {

platform::Socket open_listener(const char* address, uint16_t port) {
  platform::ListenStep step = platform::ListenStep::kOk;
  const platform::Socket s = platform::tcp_listen(address, port, &step);
  // On success the socket is returned at once; otherwise step names the stage that failed.
  if (s != platform::kInvalidSocket) return s;
  switch (step) {
    case platform::ListenStep::kStartup:
      service_log(kLogError, "Error: WSAStartup() failed\n");
      break;
    case platform::ListenStep::kSocket:
      service_log(kLogError, "Error: socket() failed\n");
      break;
    case platform::ListenStep::kBind:
      service_log(kLogError, "Error: bind() failed\n");
      break;
    case platform::ListenStep::kListen:
      service_log(kLogError, "Error: listen() failed\n");
      break;
    case platform::ListenStep::kOk:
      break;
  }
  return platform::kInvalidSocket;
}

void run_acceptor(BridgeState& state, platform::Socket listener) {
  for (;;) {
    const platform::Socket conn = platform::tcp_accept(listener);
    // A failed accept is simply retried.
    if (conn == platform::kInvalidSocket) continue;
    int free_index = -1;
    for (int i = 0; i < kSlotCount; ++i) {
      if (state.records[i].in_use.load() == 0) {
        free_index = i;
        break;
      }
    }
    // With every record in use, the client is told it is busy before being closed.
    if (free_index < 0) {
      send_error_frame(conn, frame::kBridgeBusy);
      platform::shutdown_receive(conn);
      platform::close_socket(conn);
      continue;
    }
    ConnectionRecord& record = state.records[free_index];
    record.in_use.store(1);
    // The socket is stored before set(), because the woken reader reads it at once.
    record.socket = conn;
    state.slot_event[free_index].set();
  }
}

}  // namespace bridge
