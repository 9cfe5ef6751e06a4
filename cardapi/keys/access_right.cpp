/*
 * Grants and drops a session's private-key access right. Both public getters take the same path:
 * check the session, check the password length, then log in through crypto_pri_login, handed
 * pci_pri_login, which builds the login word and sends one login frame. The session records the
 * key index and sets its flag only on success. has_access_right reads those two fields back, and
 * releasing clears them without a device call.
 */
#include "cardapi/keys/access_right.h"

#include "cardapi/core/client_log.h"
#include "cardapi/core/command_frame.h"
#include "cardapi/core/dispatch.h"
#include "cardapi/keys/key_slot.h"
#include "sdf.h"

namespace cardapi {
namespace {

// Both bounds are inclusive, so lengths 8 and 16 pass while 7 and 17 fail; a null pointer fails
// whatever the length.
bool password_acceptable(const uint8_t* password, uint32_t length) {
  return password != nullptr && length >= kMinPasswordLength && length <= kMaxPasswordLength;
}

// Both login variants: the plain one passes qualifier 0 and its own failure text.
uint32_t get_access_right(SESSION_CONTEXT* session, uint32_t key_index, uint32_t qualifier,
                          const uint8_t* password, uint32_t length, const char* failure_text) {
  if (!session_usable(session)) {
    client_log(kLogError, "PCI_GetPrivateKeyAccessRight The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  if (!password_acceptable(password, length)) {
    client_log(kLogError, "PCI_GetPrivateKeyAccessRight The PassWord Invalid. ret = 0x%08x.",
               SDR_INARGERR);
    return SDR_INARGERR;
  }
  const uint32_t rc =
      crypto_pri_login(pci_pri_login, session, key_index, qualifier, password, length);
  if (rc != 0) {
    client_log(kLogError, failure_text, rc);
    return rc;  // the right held before stays as it was
  }
  // Success overwrites any right held for another index, so the session keeps one key index at a
  // time.
  session->access_right_index = int32_t(key_index);
  session->access_right_flag = 1;
  return 0;
}

}  // namespace

uint32_t PCI_GetPrivateKeyAccessRight(SESSION_CONTEXT* session, uint32_t key_index,
                                      const uint8_t* password, uint32_t length) {
  return get_access_right(session, key_index, 0, password, length,
                          "PCI_GetPrivateKeyAccessRight crypto_pri_login, Private login ret = 0x%08x.");
}

uint32_t PCI_GetPrivateKeyAccessRight_Ex(SESSION_CONTEXT* session, uint32_t key_index,
                                         uint32_t qualifier, const uint8_t* password,
                                         uint32_t length) {
  return get_access_right(
      session, key_index, qualifier, password, length,
      "PCI_GetPrivateKeyAccessRight_Ex crypto_pri_login, Private login ret = 0x%08x.");
}

uint32_t PCI_ReleasePrivateKeyAccessRight(SESSION_CONTEXT* session) {
  if (!session_usable(session)) {
    client_log(kLogError,
               "PCI_ReleasePrivateKeyAccessRight The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // Releasing succeeds even when no right was held; the cleared flag alone already makes
  // has_access_right false.
  session->access_right_flag = 0;
  session->access_right_index = -1;
  return 0;
}

uint32_t pci_pri_login(SESSION_CONTEXT* session, uint32_t key_index, uint32_t qualifier,
                       const uint8_t* password, uint32_t length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (!password_acceptable(password, length)) {
    client_log(kLogError, "pci_pri_login The PassWord length[%d] Invalid. ret = 0x%08x.",
               int(length), SDR_INARGERR);
    return SDR_INARGERR;
  }
  // The qualifier lands in bits 16 and up: qualifier 1 adds 0x00010000 to the slot value, while
  // the plain variant's qualifier 0 leaves the slot alone.
  const uint32_t word = key_slot(kKeyTypeSm2Sign, key_index) | qualifier << 16;
  const uint32_t rc = DEV_client_priLogin_process(session->sock, word, password, length);
  if (rc != 0) {
    // The password itself never reaches the log; its length tells enough.
    client_log(kLogError,
               "pci_pri_login [DEV_client_priLogin_process] Private Key Login ERROR, "
               "pwd length is[%u], rv is [%08x]",
               length, rc);
  }
  return rc;
}

uint32_t DEV_client_priLogin_process(platform::Socket sock, uint32_t login_word,
                                     const uint8_t* password, uint32_t length) {
  // Only the upper bound is checked here, because it keeps kMaxPasswordLength - length from
  // wrapping; the lower bound is left to the callers.
  if (password == nullptr || length > kMaxPasswordLength) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdLogin);
  // A 10-byte password gives the 4-byte big-endian word, 10 password bytes and 6 zeros, so the
  // password field is always 16 bytes.
  cmd.payload()
      .put_be32(login_word)
      .put_bytes(password, length)
      .put_zeros(kMaxPasswordLength - length);
  return cmd.run(sock);
}

bool has_access_right(const SESSION_CONTEXT& session, uint32_t key_index) {
  // The flag test comes first, so the -1 left by release can never match key index 0xFFFFFFFF
  // through the cast.
  return session.access_right_flag != 0 && uint32_t(session.access_right_index) == key_index;
}

}  // namespace cardapi
