/*
 * Loads a DLL and looks up its symbols. open first frees any library already held and, on failure,
 * keeps text naming the Windows error code. symbol returns null while nothing is loaded, and the
 * destructor frees the library.
 */
#include "platform/shared_library.h"

#include <windows.h>

#include <cstdio>

namespace platform {

SharedLibrary::~SharedLibrary() { close(); }

bool SharedLibrary::open(const std::string& name) {
  close();
  // No "cannot find the DLL" dialog box: a service has nobody to click it away.
  DWORD old_mode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode);
  handle_ = ::LoadLibraryA(name.c_str());
  // The code is read before SetThreadErrorMode runs, because that call could replace it.
  const DWORD code = ::GetLastError();
  ::SetThreadErrorMode(old_mode, nullptr);
  if (handle_ == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "LoadLibrary error %lu", static_cast<unsigned long>(code));
    error_ = text;
    return false;
  }
  error_.clear();
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void SharedLibrary::close() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace platform
