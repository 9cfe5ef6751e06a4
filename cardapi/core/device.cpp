/*
 * Keeps the open device context behind a mutex, turns SDF session handles into records, and opens
 * and closes each session's own connection to the bridge. SD_PCI_Initialize reads the
 * configuration and only proves that the bridge answers a connect. PCI_OpenSession gives each
 * record a new connection and a process-wide id. PCI_CloseSession drops the connection and then
 * sweeps every handle pool by that id, so keys and agreement contexts end with their session.
 */
#include "cardapi/core/device.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "cardapi/core/client_log.h"
#include "cardapi/core/handle_pool.h"
#include "cardapi/core/transport.h"
#include "sdf.h"

namespace cardapi {

namespace {

std::mutex g_pointer_mutex;
std::shared_ptr<DeviceContext> g_device;  // guarded by g_pointer_mutex

}  // namespace

// Hands back a copy of the shared pointer taken under the mutex, so the caller keeps the context
// alive even if publish_device clears it a moment later.
std::shared_ptr<DeviceContext> current_device() {
  std::lock_guard<std::mutex> hold(g_pointer_mutex);
  return g_device;
}

// The previous context loses this reference here; it is destroyed only when the last caller
// holding a copy lets go.
void publish_device(std::shared_ptr<DeviceContext> device) {
  std::lock_guard<std::mutex> hold(g_pointer_mutex);
  g_device = std::move(device);
}

std::shared_ptr<SESSION_CONTEXT> lookup_session(DeviceContext& device, void* hSessionHandle) {
  uintptr_t handle = reinterpret_cast<uintptr_t>(hSessionHandle);
  // Handles are 32-bit table keys carried in a pointer, so 0 and anything above UINT32_MAX are
  // refused before the table lock is taken.
  if (handle == 0 || handle > UINT32_MAX) return {};
  std::lock_guard<std::recursive_mutex> hold(device.table_lock);
  return device.table.lookup(uint32_t(handle));
}

uint32_t SD_PCI_Initialize(BridgeConfig* config) {
  if (Init_CFGFILE(config) != 0) {
    client_log(kLogError, "SD_PCI_Initialize [Init_CFGFILE], Connect Server Failed. ret = 0x%08x.",
               SDR_CONFIG_READ);
    return SDR_CONFIG_READ;
  }
  // The connection is closed at once: this is only a reachability check. A negative transport code
  // is returned cast, so -1 becomes 0xFFFFFFFF.
  int32_t sock = TCP_ConnectPCI(config->host, config->port);
  if (sock < 0) {
    client_log(kLogError,
               "SD_PCI_Initialize [TCP_ConnectPCI], Connect Server Failed. [%s:%d] ret = 0x%08x.",
               config->host, config->port, uint32_t(sock));
    return uint32_t(sock);
  }
  TCP_ClosePCI(sock);
  return 0;
}

uint32_t PCI_OpenSession(const BridgeConfig& config, std::shared_ptr<SESSION_CONTEXT>* out) {
  // nothrow new makes an allocation failure come back as SDR_NOBUFFER instead of an exception.
  auto session = std::shared_ptr<SESSION_CONTEXT>(new (std::nothrow) SESSION_CONTEXT());
  if (!session) return SDR_NOBUFFER;
  std::snprintf(session->host, sizeof session->host, "%s", config.host);
  session->port = config.port;
  int32_t sock = TCP_ConnectPCI(session->host, session->port);
  // On a failed connect the record is dropped and the transport code is replaced by
  // SDR_OPENSESSION.
  if (sock < 0) {
    client_log(kLogError,
               "PCI_OpenSession [TCP_ConnectPCI], Session Connect Server Failed. ret = 0x%08x.",
               SDR_OPENSESSION);
    return SDR_OPENSESSION;
  }
  // Ids start at 1 and only grow. Pools sweep records by owner id, so closing one session never
  // frees a record made by another.
  static std::atomic<uint64_t> next_id{1};
  session->sock = sock;
  session->id = next_id.fetch_add(1);
  session->access_right_flag = 0;
  // -1 marks that no private-key access right is held.
  session->access_right_index = -1;
  session->hash.reset();
  *out = std::move(session);
  return 0;
}

void PCI_CloseSession(SESSION_CONTEXT* session) {
  // When session_usable refuses the record, nothing is closed and the pools are not swept.
  if (!session_usable(session)) {
    client_log(kLogError, "PCI_CloseSession The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return;
  }
  TCP_ClosePCI(session->sock);
  // Setting the socket to -1 lets an operation that starts after the close find no connection.
  session->sock = -1;
  session->access_right_flag = 0;
  session->access_right_index = -1;
  session->hash.reset();
  session->zuc.reset();
  // Session keys and agreement contexts die with the session that made them.
  release_session_records(session->id);
}

}  // namespace cardapi
