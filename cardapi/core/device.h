// The process's device context and the session lifecycle beneath the four lifecycle exports.
//
// Locks, in the order they may be taken: the device lock (SDF_OpenDevice, SDF_CloseDevice), then a
// device context's table lock (lookups, inserts, removals only). A session lock is never awaited
// while the table lock is held. Records are shared_ptr-owned, so a record looked up by one thread
// stays valid while another closes it; a close waits for the session lock before it ends the
// session, and an operation that starts after the close finds no connection.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "cardapi/core/config.h"
#include "cardapi/core/session.h"
#include "cardapi/core/session_table.h"

namespace cardapi {

inline constexpr uint32_t kMaxLiveSessions = 2048;  // a 2049th open still succeeds

struct DeviceContext {
  BridgeConfig config;  // written before the context is published, read-only after
  std::recursive_mutex table_lock;  // re-entrant for its owner, like every lock of the library
  SessionTable table;   // guarded by table_lock
  bool closed = false;  // guarded by table_lock: set by SDF_CloseDevice, refuses late inserts
};

// The open device, or null. Every export reads it first.
std::shared_ptr<DeviceContext> current_device();

// Sets or clears the open device (lifecycle exports only, under the device lock).
void publish_device(std::shared_ptr<DeviceContext> device);

// The session record of an SDF session handle, looked up under the table lock; null for 0, a
// handle never issued or a closed one.
std::shared_ptr<SESSION_CONTEXT> lookup_session(DeviceContext& device, void* hSessionHandle);

// Reads the configuration and proves that the bridge can be reached (connect, then close).
uint32_t SD_PCI_Initialize(BridgeConfig* config);
// A new connected session record for the configured bridge, or SDR_OPENSESSION / SDR_NOBUFFER.
uint32_t PCI_OpenSession(const BridgeConfig& config, std::shared_ptr<SESSION_CONTEXT>* out);
// Ends a session: closes its connection, drops its access right, hash and ZUC contexts. The
// caller holds the session lock.
void PCI_CloseSession(SESSION_CONTEXT* session);

}  // namespace cardapi
