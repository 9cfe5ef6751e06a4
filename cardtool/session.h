// An open device and one session on it, closed when the command ends; and the password of a key
// index, asked for without echo or taken from CARDTOOL_PASSWORD, never from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace cardtool {

class CardSession {
 public:
  CardSession() = default;
  ~CardSession();
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  // SDF_OpenDevice then SDF_OpenSession: 0 or the failing code; *step names the step.
  uint32_t open(std::string* step);
  void* handle() const { return session_; }

 private:
  void* device_ = nullptr;
  void* session_ = nullptr;
};

// Wipes its text when it goes.
class Password {
 public:
  Password() = default;
  ~Password();
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  // CARDTOOL_PASSWORD when set, else a prompt on the terminal. False with a message in *error.
  bool obtain(uint32_t key_index, std::string* error);
  unsigned char* data() { return reinterpret_cast<unsigned char*>(text_.data()); }
  unsigned int size() const { return static_cast<unsigned int>(text_.size()); }

 private:
  std::string text_;
};

// Logs in to a key index on the session and logs the library's right out again when it goes.
class AccessRight {
 public:
  explicit AccessRight(void* session) : session_(session) {}
  ~AccessRight();
  AccessRight(const AccessRight&) = delete;
  AccessRight& operator=(const AccessRight&) = delete;

  uint32_t acquire(uint32_t key_index, Password& password);

 private:
  void* session_;
  uint32_t key_index_ = 0;
};

}  // namespace cardtool
