// Sockets: the one place where the tree calls the OS socket interface.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;

// Which step of opening a listener failed; each maps to its own service-log line.
enum class ListenStep { kOk, kStartup, kSocket, kBind, kListen };

// Opens a TCP listener on the dotted IPv4 address (four decimal parts, nothing else) and port with
// the largest backlog. No socket options are set. Returns kInvalidSocket and the failing step on
// failure; an address that does not parse fails at the bind step, as one not on this host does.
Socket tcp_listen(const char* ipv4, uint16_t port, ListenStep* failed_step);
// One accept call; kInvalidSocket on failure.
Socket tcp_accept(Socket listener);
// Local port a socket is bound to (0 when unknown).
uint16_t local_port(Socket s);

// A new IPv4 TCP stream socket, not connected; kInvalidSocket on failure.
Socket tcp_socket();
// Blocking connect to a dotted IPv4 address (inet_addr semantics: a name is not resolved).
// Returns 0 on success, -1 on failure.
int tcp_connect(Socket s, const char* ipv4, uint16_t port);
// Closing the socket then resets the connection at once instead of lingering.
void set_linger_zero(Socket s);
// Small writes leave at once instead of waiting to be coalesced (TCP_NODELAY).
void set_no_delay(Socket s);

// One send call (no SIGPIPE): bytes sent, or -1.
long sock_send(Socket s, const void* data, size_t n);
// Sends all n bytes, looping over partial sends: true when everything went.
bool sock_send_all(Socket s, const void* data, size_t n);
// Receives exactly n bytes, looping over partial receives: false on close or error.
bool sock_recv_all(Socket s, void* buf, size_t n);
// One recv call: bytes received, 0 on orderly close, -1 on error.
long sock_recv(Socket s, void* buf, size_t n);
// Like sock_recv, but the bytes stay queued for the next receive.
long sock_peek(Socket s, void* buf, size_t n);
// Results of the bounded calls below beside a byte count: the time ran out, or the wait itself
// could not be made (as wait_readable's -1).
inline constexpr long kTimedOut = -2;
inline constexpr long kWaitFailed = -3;
// One send that waits at most timeout_ms (< 0: for ever) for room: bytes sent, -1 on error,
// kTimedOut or kWaitFailed. Ready sockets cost one call.
long sock_send_within(Socket s, const void* data, size_t n, int timeout_ms);
// One receive that waits at most timeout_ms (< 0: for ever) for data: bytes, 0 on orderly close,
// -1 on error, kTimedOut or kWaitFailed. On POSIX the bound stays on the socket and also ends a
// later sock_recv that waits longer than it (-1); a socket made by tcp_socket or tcp_accept
// starts without one.
long sock_recv_within(Socket s, void* buf, size_t n, int timeout_ms);
// Waits until the socket is readable: 1 readable, 0 time-out, -1 error. timeout_ms < 0 waits
// for ever.
int wait_readable(Socket s, int timeout_ms);
// Waits until the socket is writable: 1 writable, 0 time-out, -1 error.
int wait_writable(Socket s, int timeout_ms);

void shutdown_receive(Socket s);
void shutdown_both(Socket s);
void close_socket(Socket s);

}  // namespace platform
