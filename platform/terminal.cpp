#include "platform/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>


namespace platform {

bool is_terminal(Stream stream) {
  const int fd = stream == Stream::kInput ? STDIN_FILENO
                 : stream == Stream::kOutput ? STDOUT_FILENO
                                             : STDERR_FILENO;
  return isatty(fd) == 1;
}

void wipe(std::string* secret) {
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  secret->clear();
}

bool read_password(const std::string& prompt, std::string* out) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios saved{};
  const bool have_modes = tcgetattr(fd, &saved) == 0;
  if (have_modes) {
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  bool ok = write(fd, prompt.data(), prompt.size()) == ssize_t(prompt.size());
  // Room reserved once, so that no reallocation leaves a copy of the text behind; a longer line
  // is read to its end but not kept.
  constexpr size_t kMaxLine = 255;
  out->clear();
  out->reserve(kMaxLine);
  for (char c; ok;) {
    const ssize_t n = read(fd, &c, 1);
    if (n != 1) {
      ok = false;
      break;
    }
    if (c == '\n') break;
    if (out->size() < kMaxLine) out->push_back(c);
  }
  if (have_modes) tcsetattr(fd, TCSAFLUSH, &saved);
  close(fd);
  if (!ok) wipe(out);
  return ok;
}

}  // namespace platform
