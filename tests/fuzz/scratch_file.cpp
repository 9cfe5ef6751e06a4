#include "tests/fuzz/scratch_file.h"

#include <stdlib.h>
#include <unistd.h>

#include "tests/fuzz/fuzz_check.h"

namespace fuzzsupport {
namespace {

class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fuzz-scratch-XXXXXX";
    fd_ = ::mkstemp(path_.data());
    promise(fd_ >= 0);
  }
  ~ScratchFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  const std::string& write(const uint8_t* data, size_t n) {
    for (size_t done = 0; done < n;) {
      const ssize_t k = ::pwrite(fd_, data + done, n - done, off_t(done));
      promise(k > 0);
      done += size_t(k);
    }
    // Cut after writing: most inputs are about as long as the one before, so little is freed.
    promise(::ftruncate(fd_, off_t(n)) == 0);
    return path_;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

const std::string& scratch_file_with(const uint8_t* data, size_t n) {
  static ScratchFile file;
  return file.write(data, n);
}

}  // namespace fuzzsupport
