// Hash through the device: SM3, SHA-1 and SHA-256 with the running state held by the session
// (the device keeps none), and the SM2 identity value Z hashed first when SM3 starts with a key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

inline constexpr uint32_t kHashMaxUpdate = 1880;
inline constexpr size_t kHashStateSize = 112;

// A running hash of the session: the device keeps no state between commands.
struct HashContext {
  uint32_t algorithm = 0;                          // device code: 1 SM3, 2 SHA-1, 3 SHA-256
  std::array<uint8_t, kHashStateSize> state = {};  // whatever the device returned last
};

enum HashStep : uint32_t { kHashInit = 0, kHashUpdate = 1, kHashFinal = 2 };

uint32_t PCI_HashInit(SESSION_CONTEXT* session, uint32_t alg_id, const ECCrefPublicKey* key,
                      const uint8_t* id, uint32_t id_length);
uint32_t PCI_HashUpdate(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length);
uint32_t PCI_HashFinal(SESSION_CONTEXT* session, uint8_t* out, unsigned int* out_length);

uint32_t pci_hash_init(SESSION_CONTEXT* session, uint32_t alg_id, const ECCrefPublicKey* key,
                       const uint8_t* id, uint32_t id_length);
uint32_t pci_hash_update(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length);
uint32_t pci_hash_final(SESSION_CONTEXT* session, uint8_t* out, unsigned int* out_length);

// One hash command. init: nothing in; update: data and length; final: output and output-length
// pointer. The context's state is replaced only on success.
uint32_t DEV_client_hash_process(platform::Socket sock, uint32_t step, HashContext* context,
                                 const uint8_t* data, uint32_t length, uint8_t* out,
                                 unsigned int* out_length);

}  // namespace cardapi
