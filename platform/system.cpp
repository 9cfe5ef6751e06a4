/*
 * Wraps POSIX calls for paths, random bytes, time and a size-capped log. Directory results end in
 * '/' so that a file name can be appended. append_rotating_log uses file_size and local_stamp to
 * decide when, and under what name, the old log is moved aside.
 */
#include "platform/system.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

static std::string dir_of(const std::string& path) {
  auto pos = path.rfind('/');
  return pos == std::string::npos ? std::string("./") : path.substr(0, pos + 1);
}

std::string program_dir() {
  char buf[PATH_MAX];
  // readlink does not add a terminator, so one byte is kept free for the '\0' written next.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = '\0';
  return dir_of(buf);
}

std::string module_dir(const void* address_in_module) {
  Dl_info info{};
  if (::dladdr(address_in_module, &info) == 0 || info.dli_fname == nullptr) return {};
  std::string name = info.dli_fname;
  // A name without '/' cannot be resolved on its own, so the program's directory is used.
  if (name.find('/') == std::string::npos) return program_dir();
  char resolved[PATH_MAX];
  // If realpath fails, the name as dladdr reported it is kept.
  if (::realpath(name.c_str(), resolved) != nullptr) name = resolved;
  return dir_of(name);
}

std::string working_dir() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return "./";
  std::string d = buf;
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

int64_t file_size(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Seeking to the end gives the size without reading the file.
  off_t end = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return end < 0 ? -1 : int64_t(end);
}

bool system_random(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    // A zero result is treated as failure so the loop cannot spin for ever.
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

int64_t now_seconds() { return int64_t(::time(nullptr)); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

LocalStamp local_stamp() {
  time_t t = ::time(nullptr);
  tm local{};
  ::localtime_r(&t, &local);
  char date[32], tod[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(tod, sizeof tod, "%H:%M:%S", &local);
  return {date, tod};
}

void append_rotating_log(const std::string& path, const std::string& text, int64_t limit) {
  if (file_size(path) > limit) {
    // The time of day is appended directly, e.g. "x.log" becomes "x.log14:03:07"; any earlier file
    // of that name is removed first.
    std::string rotated = path + local_stamp().time;
    std::remove(rotated.c_str());
    std::rename(path.c_str(), rotated.c_str());
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A failed or zero-byte write ends the append, and the rest of the text is dropped.
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  ::close(fd);
}

}  // namespace platform
