// The library's process-wide state: the open device and the two locks made by OpenDevice.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace certkit {

enum class LockKind { counter, list };

// Holds one of the library's locks for a scope. Without an open device there is no lock and the
// guard does nothing. The guard shares ownership, so CloseDevice in another thread never destroys
// a lock that is still held.
class LibraryLock {
 public:
  explicit LibraryLock(LockKind kind);
  ~LibraryLock();
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

 private:
  std::shared_ptr<std::mutex> mutex_;
};

uint32_t open_library_device(void** device);
uint32_t close_library_device(void* device);

}  // namespace certkit
