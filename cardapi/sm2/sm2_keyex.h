// SM2 session keys, digital envelopes and key agreement, composed from the SM2 commands:
// session keys of 16 device-random bytes handed out encrypted under an SM2 key, their import, the
// re-encryption of an envelope, and key agreement in the device (one command, sponsor or
// responder), whose sponsor keeps its temporary key pair in an agreement context between its two
// calls.
//
// Agreement contexts are handed out like session keys: the handle is the address of a record in a
// handle pool (core/handle_pool.h). A spent, foreign or unknown handle is refused with
// SDR_KEYHANDLE and never read or freed; the context, temporary private key included, is wiped
// when a key is agreed with it or when the session that made it closes.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"
#include "cardapi/keys/key_block.h"
#include "sdf.h"

namespace cardapi {

// Session keys made here are always 16 bytes (128 key bits); agreed keys are at most as long as
// a SESSION_KEY holds.
inline constexpr uint32_t kSm2SessionKeyBits = 128;
inline constexpr uint32_t kAgreementMaxKeyBits = 128;
// The agreement command carries each ID in a 32-byte field; the context keeps 128 bytes.
inline constexpr uint32_t kAgreementIdField = 32;
inline constexpr uint32_t kAgreementContextId = 128;

enum Sm2AgreementRole : uint32_t { kSm2Sponsor = 0, kSm2Responder = 1 };

// One pending agreement of a sponsor (or, for one call, the responder's own side).
struct AGREEMENT_CONTEXT {
  uint32_t binding = 0;     // session_binding_word() of the creating session
  uint32_t key_index = 0;   // whose encryption key pair is the party's static key
  uint32_t key_length = 0;  // bytes: the requested key bits / 8
  uint32_t id_length = 0;
  uint8_t id[kAgreementContextId] = {};
  ECCrefPublicKey temporary_public = {};
  ECCrefPrivateKey temporary_private = {};
};

// --- PCI_ layer -------------------------------------------------------------------------------
uint32_t PCI_GenerateKeyWithIPK_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                    uint32_t key_bits, ECCCipher* out, void** key_handle);
uint32_t PCI_GenerateKeyWithEPK_ECC(SESSION_CONTEXT* session, uint32_t key_bits, uint32_t alg_id,
                                    const ECCrefPublicKey* pub, ECCCipher* out,
                                    void** key_handle);
uint32_t PCI_ImportKeyWithISK_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                  const ECCCipher* cipher, void** key_handle);
// No access right is checked here: the envelope is opened with the encryption key pair of
// key_index and sealed again under pub.
uint32_t PCI_ExchangeDigitEnvelopeBaseOnECC(SESSION_CONTEXT* session, uint32_t key_index,
                                            uint32_t alg_id, const ECCrefPublicKey* pub,
                                            const ECCCipher* in, ECCCipher* out);

uint32_t PCI_GenerateAgreementDataWithECC(SESSION_CONTEXT* session, uint32_t key_index,
                                          uint32_t key_bits, const uint8_t* sponsor_id,
                                          uint32_t sponsor_id_length,
                                          ECCrefPublicKey* sponsor_public,
                                          ECCrefPublicKey* sponsor_temporary_public,
                                          void** agreement_handle);
uint32_t PCI_GenerateKeyWithECC(SESSION_CONTEXT* session, const uint8_t* responder_id,
                                uint32_t responder_id_length,
                                const ECCrefPublicKey* responder_public,
                                const ECCrefPublicKey* responder_temporary_public,
                                const void* agreement_handle, void** key_handle);
uint32_t PCI_GenerateAgreementDataAndKeyWithECC(
    SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_bits, const uint8_t* responder_id,
    uint32_t responder_id_length, const uint8_t* sponsor_id, uint32_t sponsor_id_length,
    const ECCrefPublicKey* sponsor_public, const ECCrefPublicKey* sponsor_temporary_public,
    ECCrefPublicKey* responder_public, ECCrefPublicKey* responder_temporary_public,
    void** key_handle);

// --- pci_ layer -------------------------------------------------------------------------------
// Agrees context.key_length bytes into key with the static key pair of the context's key index
// (its encryption slot), the context's temporary pair and ID, and the peer's keys and ID.
uint32_t pci_sm2_agreement_key(SESSION_CONTEXT* session, uint32_t role,
                               const AGREEMENT_CONTEXT* context, const ECCrefPublicKey* own_public,
                               const ECCrefPublicKey* peer_public,
                               const ECCrefPublicKey* peer_temporary_public,
                               const uint8_t* peer_id, uint32_t peer_id_length, uint8_t* key);

// --- DEV_client_ builder ----------------------------------------------------------------------
// One agreement command (the sponsor's or the responder's). slot 0: the own static private value
// travels in own_static; otherwise the device uses the slot's pair and own_static's d is not
// sent. IDs of at most 32 bytes, a key of 1 to 32 bytes, role 0 or 1, every pointer present;
// SDR_BUILDER_ARG otherwise (nothing sent). key receives key_length bytes, and nothing unless the
// result is 0.
uint32_t DEV_client_sm2_keyex(platform::Socket sock, uint32_t slot, const Sm2WireBlock* own_static,
                              const Sm2WireBlock* own_temporary, const Sm2WireBlock* peer_static,
                              const Sm2WireBlock* peer_temporary, const uint8_t* own_id,
                              uint32_t own_id_length, const uint8_t* peer_id,
                              uint32_t peer_id_length, uint8_t* key, uint32_t key_length,
                              uint32_t role);

}  // namespace cardapi
