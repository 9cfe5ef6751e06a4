// The far end of a connection whose whole answer is known before the call: a socket pair whose
// peer has already written the given bytes and then shut its sending side. A command builder run
// on sock() sends its request into the pair and reads those bytes as its reply; once they are used
// up it sees the connection closed, so no call ever waits and no thread is needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/net.h"

namespace fuzzsupport {

class ScriptedPeer {
 public:
  // Most bytes a peer holds; more would not fit the pair's buffers without a reader.
  static constexpr size_t kMaxReply = 128 * 1024;

  // reply: at most kMaxReply bytes (the rest is dropped).
  ScriptedPeer(const uint8_t* reply, size_t n);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // The caller's end; kInvalidSocket when the pair could not be made.
  platform::Socket sock() const { return mine_; }
  // Hands the caller's end over (to a record that closes it itself).
  platform::Socket release();

 private:
  platform::Socket mine_ = platform::kInvalidSocket;
  platform::Socket peer_ = platform::kInvalidSocket;
};

}  // namespace fuzzsupport
