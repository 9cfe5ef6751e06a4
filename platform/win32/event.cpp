/*
 * Wraps a Windows manual-reset event that starts unsignalled: once set it stays set and releases
 * every waiter until reset. wait_for treats a negative time-out as zero, and it returns true, like
 * is_set, only when the wait ended signalled.
 */
#include "platform/event.h"

#include <windows.h>

namespace platform {

ManualResetEvent::ManualResetEvent() : handle_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

ManualResetEvent::~ManualResetEvent() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

void ManualResetEvent::set() { ::SetEvent(handle_); }
void ManualResetEvent::reset() { ::ResetEvent(handle_); }
void ManualResetEvent::wait() { ::WaitForSingleObject(handle_, INFINITE); }

bool ManualResetEvent::wait_for(int timeout_ms) {
  const DWORD ms = timeout_ms < 0 ? 0 : DWORD(timeout_ms);
  return ::WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0;
}

bool ManualResetEvent::is_set() { return ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

}  // namespace platform
