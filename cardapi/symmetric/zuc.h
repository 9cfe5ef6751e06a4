// ZUC stream operations: keystream, confidentiality (128-EEA3) and integrity (128-EIA3). The
// device keeps no state between commands: the session holds the running operation's state and
// sends it with every continuation, storing what the device returns.
//
// Units: in keystream mode a length counts 32-bit keystream words; in the other modes it counts
// bits, and data and output occupy ceil(bits / 32) whole words.
#pragma once

#include <array>
#include <cstdint>

#include "cardapi/core/session.h"

namespace cardapi {

inline constexpr size_t kZucStateSize = 100;
inline constexpr size_t kZucKeySize = 16;
inline constexpr size_t kZucIvSize = 16;
inline constexpr uint32_t kZucMaxWords = 450;    // per command: keeps a frame within its limit
inline constexpr uint32_t kZucMaxUpdate = 1880;  // length of one SDF_ZucUpdate

enum ZucMode : uint32_t { kZucKeystream = 1, kZucConfidentiality = 2, kZucIntegrity = 3 };
enum ZucStep : uint32_t { kZucStart = 0, kZucContinue = 1 };

// Its state is the keystream generator's, as secret as the key: wiped when the context goes.
struct ZucContext {
  uint32_t mode = 0;                              // 1 keystream, 2 confidentiality, 3 integrity
  std::array<uint8_t, kZucStateSize> state = {};  // whatever the device returned last
  ~ZucContext() { secure_wipe(state.data(), state.size()); }
};

// --- PCI_ layer -------------------------------------------------------------------------------
// key_handle: a device key index word (1..1024) or a session key of this session whose length
// suits the identifier (an 8-byte key is refused with SDR_KEYHANDLE).
uint32_t PCI_ZucInit(SESSION_CONTEXT* session, uint32_t alg_id, const void* key_handle,
                     const uint8_t* iv, const uint8_t* data, uint32_t length, uint8_t* out);
uint32_t PCI_ZucUpdate(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length,
                       uint8_t* out);
uint32_t PCI_ZucFinal(SESSION_CONTEXT* session);

// --- pci_ layer -------------------------------------------------------------------------------
// Starts a new operation, ending (and freeing) one that runs. key_index 1..1024 names a device
// key; with 0, key holds the 16 key bytes. Any failure leaves no running operation.
uint32_t pci_zuc_init(SESSION_CONTEXT* session, uint32_t alg_id, uint32_t key_index,
                      const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                      uint32_t length, uint8_t* out);
// Continues the running operation; any failure ends it.
uint32_t pci_zuc_update(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length,
                        uint8_t* out);
// Ends the running operation; SDR_INVALID_SESSION when none runs. Nothing is sent.
uint32_t pci_zuc_final(SESSION_CONTEXT* session);

// --- DEV_client_ builder ----------------------------------------------------------------------
// One ZUC command of the context's mode. Start: key_index (code's upper half) or, with 0, the 16
// key bytes, and the IV (zeros when null). Continue: the context's state. Data (modes 2 and 3)
// is ceil(length / 32) words; out receives length words (mode 1), ceil(result / 32) words (mode
// 2) or the 4-byte MAC (mode 3). The context's state is replaced and out written only on success.
// SDR_BUILDER_ARG for a refused argument (nothing sent); SDR_LENGTH_MISMATCH for a reply shorter
// than its fields or announcing more output than the request asked for.
uint32_t DEV_client_zuc_process(platform::Socket sock, uint32_t step, ZucContext* context,
                                uint32_t key_index, const uint8_t* key, const uint8_t* iv,
                                const uint8_t* data, uint32_t length, uint8_t* out);

}  // namespace cardapi
