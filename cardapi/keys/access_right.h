// The private-key access right of a session: a password login to the device for one key index,
// held by the library until it is replaced, released or the session closes.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"

namespace cardapi {

inline constexpr uint32_t kMinPasswordLength = 8;
inline constexpr uint32_t kMaxPasswordLength = 16;

uint32_t PCI_GetPrivateKeyAccessRight(SESSION_CONTEXT* session, uint32_t key_index,
                                      const uint8_t* password, uint32_t length);
uint32_t PCI_GetPrivateKeyAccessRight_Ex(SESSION_CONTEXT* session, uint32_t key_index,
                                         uint32_t qualifier, const uint8_t* password,
                                         uint32_t length);
uint32_t PCI_ReleasePrivateKeyAccessRight(SESSION_CONTEXT* session);

uint32_t pci_pri_login(SESSION_CONTEXT* session, uint32_t key_index, uint32_t qualifier,
                       const uint8_t* password, uint32_t length);
// Login word: signing slot of the key index OR (qualifier << 16); payload word, then the password
// in a zero-padded 16-byte field.
uint32_t DEV_client_priLogin_process(platform::Socket sock, uint32_t login_word,
                                     const uint8_t* password, uint32_t length);

// True when the session holds the access right for exactly this key index. Operations on an
// internal private key return SDR_NO_ACCESS_RIGHT without logging or sending when it is false.
bool has_access_right(const SESSION_CONTEXT& session, uint32_t key_index);

}  // namespace cardapi
