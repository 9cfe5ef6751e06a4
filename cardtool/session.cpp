/*
 * RAII holders for the cardapi handles a command uses. CardSession opens the device and then a
 * session, and its destructor closes the session before the device. Password fills its secret and
 * wipes it on destruction, and AccessRight releases a private-key right only if acquire succeeded.
 * Because objects are destroyed in reverse order of creation, an AccessRight made after its
 * CardSession is released before that session closes.
 */
#include "cardtool/session.h"

#include <cstdlib>

#include "cardapi/include/sdf.h"
#include "platform/terminal.h"

namespace cardtool {

CardSession::~CardSession() {
  if (session_ != nullptr) SDF_CloseSession(session_);
  if (device_ != nullptr) SDF_CloseDevice(device_);
}

uint32_t CardSession::open(std::string* step) {
  *step = "opening the device";
  // Each handle is reset to null on failure so the destructor closes only what was actually
  // opened; a failed session open still lets the device close.
  if (uint32_t rc = SDF_OpenDevice(&device_); rc != SDR_OK) {
    device_ = nullptr;
    return rc;
  }
  *step = "opening a session";
  if (uint32_t rc = SDF_OpenSession(device_, &session_); rc != SDR_OK) {
    session_ = nullptr;
    return rc;
  }
  return SDR_OK;
}

Password::~Password() { platform::wipe(&text_); }

bool Password::obtain(uint32_t key_index, std::string* error) {
  // An empty CARDTOOL_PASSWORD counts as unset and falls through to the prompt.
  if (const char* env = std::getenv("CARDTOOL_PASSWORD"); env != nullptr && *env != '\0') {
    text_ = env;
    return true;
  }
  const std::string prompt = "Password of key index " + std::to_string(key_index) + ": ";
  if (!platform::read_password(prompt, &text_)) {
    *error = "no password: set CARDTOOL_PASSWORD or run cardtool on a terminal";
    return false;
  }
  return true;
}

AccessRight::~AccessRight() {
  // key_index_ stays 0 unless acquire succeeded, so a failed or never-made login releases nothing.
  if (key_index_ != 0) SDF_ReleasePrivateKeyAccessRight(session_, key_index_);
}

uint32_t AccessRight::acquire(uint32_t key_index, Password& password) {
  const uint32_t rc =
      SDF_GetPrivateKeyAccessRight(session_, key_index, password.data(), password.size());
  if (rc == SDR_OK) key_index_ = key_index;
  return rc;
}

}  // namespace cardtool
