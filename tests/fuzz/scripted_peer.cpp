#include "tests/fuzz/scripted_peer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace fuzzsupport {

ScriptedPeer::ScriptedPeer(const uint8_t* reply, size_t n) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return;
  mine_ = pair[0];
  peer_ = pair[1];
  // Room for the whole reply, and a send that never blocks: what does not fit is dropped.
  const int room = int(2 * kMaxReply);
  ::setsockopt(peer_, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  n = std::min(n, kMaxReply);
  for (size_t sent = 0; sent < n;) {
    const ssize_t k = ::send(peer_, reply + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k <= 0) break;
    sent += size_t(k);
  }
  ::shutdown(peer_, SHUT_WR);
}

ScriptedPeer::~ScriptedPeer() {
  if (mine_ != platform::kInvalidSocket) ::close(mine_);
  if (peer_ != platform::kInvalidSocket) ::close(peer_);
}

platform::Socket ScriptedPeer::release() {
  return std::exchange(mine_, platform::kInvalidSocket);
}

}  // namespace fuzzsupport
