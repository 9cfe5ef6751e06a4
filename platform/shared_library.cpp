/*
 * Holds one dlopen handle: open first unloads any earlier library, symbol returns null while
 * nothing is loaded, and the destructor unloads.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::~SharedLibrary() { close(); }

bool SharedLibrary::open(const std::string& name) {
  close();
  // RTLD_NOW resolves every symbol at load time, so missing dependencies fail here.
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : "cannot be loaded";
    return false;
  }
  error_.clear();
  return true;
}

void* SharedLibrary::symbol(const char* name) const {
  return handle_ != nullptr ? ::dlsym(handle_, name) : nullptr;
}

void SharedLibrary::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace platform
