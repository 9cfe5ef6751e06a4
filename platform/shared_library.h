// A shared library loaded at run time, so that a program builds and starts without it and can say
// which library is missing.
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library by file name, searched the platform's usual way (on Windows the program's
  // directory first). False, with the system's reason in error(), when it cannot be loaded.
  bool open(const std::string& name);
  bool is_open() const { return handle_ != nullptr; }
  // The address of an exported function or variable, or null.
  void* symbol(const char* name) const;
  // Unloads the library; addresses taken from it are invalid afterwards.
  void close();
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
