// Paths, clock, file probes and log files on Windows.
#include "platform/system.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <ctime>
#include <vector>

namespace platform {

namespace {

// The directory part of a Windows path: everything up to and including the last backslash.
std::string dir_of(const std::string& path) {
  auto pos = path.rfind('\\');
  return pos == std::string::npos ? std::string(".\\") : path.substr(0, pos + 1);
}

}  // namespace

std::string program_dir() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameA(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return ".\\";
    if (n < buf.size()) return dir_of(std::string(buf.data(), n));
    buf.resize(buf.size() * 2);  // the path was cut: ask again with room for it
  }
}

std::string module_dir(const void* address_in_module) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address_in_module), &module))
    return {};
  std::vector<wchar_t> wide(MAX_PATH);
  DWORD n = 0;
  for (;;) {
    n = ::GetModuleFileNameW(module, wide.data(), DWORD(wide.size()));
    if (n == 0) return {};
    if (n < wide.size()) break;
    wide.resize(wide.size() * 2);
  }
  // The path in the multibyte code page of the user's locale, as the file functions take it.
  int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(n), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string path(size_t(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), int(n), path.data(), bytes, nullptr, nullptr);
  return dir_of(path);
}

// Relative to the current directory of the process, as ".\" names it.
std::string working_dir() { return ".\\"; }

int64_t file_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (int64_t(data.nFileSizeHigh) << 32) | int64_t(data.nFileSizeLow);
}

bool system_random(uint8_t* out, size_t n) {
  while (n > 0) {
    const ULONG chunk = n > 0x10000000 ? 0x10000000 : ULONG(n);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    out += chunk;
    n -= chunk;
  }
  return true;
}

int64_t now_seconds() { return int64_t(std::time(nullptr)); }

void sleep_ms(int ms) { ::Sleep(ms < 0 ? 0 : DWORD(ms)); }

LocalStamp local_stamp() {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  char date[16], tod[16];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
  std::snprintf(tod, sizeof tod, "%02u:%02u:%02u", t.wHour, t.wMinute, t.wSecond);
  return {date, tod};
}

void append_rotating_log(const std::string& path, const std::string& text, int64_t limit) {
  if (file_size(path) > limit) {
    // Windows file names cannot hold colons: the time of day is written 15-04-05.
    std::string rotated = path + local_stamp().time;
    for (size_t i = path.size(); i < rotated.size(); ++i)
      if (rotated[i] == ':') rotated[i] = '-';
    ::DeleteFileA(rotated.c_str());
    ::MoveFileA(path.c_str(), rotated.c_str());
  }
  // Appends land at the end even when several threads or processes write the file.
  HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 0x10000000 ? 0x10000000 : DWORD(left);
    if (!::WriteFile(file, p, chunk, &written, nullptr) || written == 0) break;
    p += written;
    left -= written;
  }
  ::CloseHandle(file);
}

}  // namespace platform
