/*
 * Keeps the device state in one file under the directory. load_or_provision decodes that file at
 * start, or provisions a fresh device when no file exists. save replaces the file through a
 * temporary file and a rename. Each successful load or save keeps the encoded bytes in
 * last_saved_, which restore_last_saved decodes to undo a change that was not saved.
 */
#include "devsim/cardsim/state_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "devsim/firmware/provision.h"
#include "devsim/firmware/state_codec.h"

namespace cardsim {
namespace {

// write may store fewer bytes than asked, hence the loop; an interrupted call (EINTR) is retried,
// and any other error or a zero-byte write gives false.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Appends to *out without clearing it, and a read error still leaves what was read so far. The
// stack buffer is wiped because it held state bytes.
bool read_all(const std::string& path, firmware::SecretBytes* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    out->insert(out->end(), buf, buf + r);
  }
  OPENSSL_cleanse(buf, sizeof buf);
  close(fd);
  return ok;
}

}  // namespace

bool StateStore::load_or_provision(firmware::DeviceState* state, std::string* error) {
  std::error_code ec;
  // The error code is ignored: the is_directory check decides, so a directory that already exists
  // passes.
  std::filesystem::create_directories(dir_, ec);
  if (!std::filesystem::is_directory(dir_)) {
    *error = "cannot use the state directory " + dir_;
    return false;
  }
  const std::string path = state_path();
  // Only a missing file leads to provisioning; a file that exists but fails to read or decode
  // stops the load.
  if (access(path.c_str(), F_OK) == 0) {
    firmware::SecretBytes bytes;
    if (!read_all(path, &bytes) || !firmware::decode_state(bytes.data(), bytes.size(), state)) {
      // A damaged state is never replaced silently: it holds the device's keys.
      *error = "the device state " + path + " is damaged or of another format";
      return false;
    }
    last_saved_ = firmware::encode_state(*state);
    return true;
  }
  return reprovision(state, firmware::kFactoryPassword, error);
}

bool StateStore::reprovision(firmware::DeviceState* state, std::string_view password,
                             std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (!std::filesystem::is_directory(dir_)) {
    *error = "cannot use the state directory " + dir_;
    return false;
  }
  if (!firmware::provision(state, password)) {
    *error = "provisioning a fresh device failed";
    return false;
  }
  if (!save(*state)) {
    *error = "cannot write the device state " + state_path();
    return false;
  }
  return true;
}

bool StateStore::save(const firmware::DeviceState& state) {
  // The count drops once per refused call: after fail_next_saves(2), two saves return false
  // without writing and the third writes.
  if (failures_armed_.load() > 0) {
    failures_armed_.fetch_sub(1);
    return false;
  }
  firmware::SecretBytes bytes = firmware::encode_state(state);
  const std::string path = state_path();
  const std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  // close runs even when the write or fsync failed, and its own result counts too.
  ok = close(fd) == 0 && ok;
  // rename swaps in the new file in one step, so the path holds either the old state or the
  // complete new one.
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself must reach the disk before the change is acknowledged.
  int dir = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  // last_saved_ changes only once the file is in place, so after any failure it still matches the
  // disk.
  last_saved_ = std::move(bytes);
  return true;
}

void StateStore::restore_last_saved(firmware::DeviceState* state) const {
  firmware::DeviceState saved;
  if (!firmware::decode_state(last_saved_.data(), last_saved_.size(), &saved)) return;
  // An undecodable last_saved_ leaves *state untouched; otherwise every field is replaced except
  // the logins.
  saved.logins = state->logins;
  *state = std::move(saved);
}

void StateStore::fail_next_saves(int n) { failures_armed_.store(n); }

}  // namespace cardsim
