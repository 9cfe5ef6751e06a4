// SDF_OpenDevice, SDF_CloseDevice, SDF_OpenSession, SDF_CloseSession.
#include <vector>

#include "cardapi/core/device.h"
#include "cardapi/core/export_frame.h"
#include "sdf.h"

namespace cardapi {

namespace {

// The device lock: serialises opening and closing the device. Re-entrant for its owner.
std::recursive_mutex g_device_lock;

// Ends a session that has left the table: waits until no operation runs on it any more.
void end_session(const std::shared_ptr<SESSION_CONTEXT>& session) {
  // Blocks until any export still running on this session releases the session lock, then closes
  // it.
  std::lock_guard<std::recursive_mutex> hold(session->lock);
  PCI_CloseSession(session.get());
}

uint32_t open_device(void** phDeviceHandle) {
  if (phDeviceHandle == nullptr) return SDR_INARGERR;
  if (auto device = current_device()) {
    *phDeviceHandle = device.get();
    return 0;
  }
  // Checked again under the device lock, so two racing opens create only one device.
  std::lock_guard<std::recursive_mutex> hold(g_device_lock);
  if (auto device = current_device()) {  // opened by another thread meanwhile
    *phDeviceHandle = device.get();
    return 0;
  }
  auto device = std::shared_ptr<DeviceContext>(new (std::nothrow) DeviceContext());
  // Allocation uses nothrow, so running out of memory returns SDR_NOBUFFER instead of throwing.
  if (!device) return SDR_NOBUFFER;
  *phDeviceHandle = device.get();
  if (uint32_t rc = SD_PCI_Initialize(&device->config); rc != 0) {
    *phDeviceHandle = nullptr;
    return rc;
  }
  // Published only after initialisation succeeds. On failure the handle was already reset to null
  // and no device is published.
  publish_device(device);
  return 0;
}

uint32_t close_device(void* hDeviceHandle) {
  if (!current_device()) return 0;
  std::lock_guard<std::recursive_mutex> hold(g_device_lock);
  std::shared_ptr<DeviceContext> device = current_device();
  if (!device) return 0;
  // A handle that SDF_OpenDevice never returned must not close every session of the process.
  if (hDeviceHandle != device.get()) return SDR_INVALID_SESSION;
  // Unpublished first, so later open_session and close_session calls see no device.
  publish_device(nullptr);
  std::vector<std::shared_ptr<SESSION_CONTEXT>> sessions;
  {
    std::lock_guard<std::recursive_mutex> table(device->table_lock);
    // Stops an open_session that passed its device check earlier from inserting once it takes the
    // table lock.
    device->closed = true;
    for (uint32_t h = 1; h <= device->table.count(); ++h) {
      device->table.remove(h, [&](SessionTable::Value& v) { sessions.push_back(v); });
    }
    if (device->table.live() == 0) device->table.clear();
  }
  // Sessions are ended outside the table lock, each waiting for its own operations to finish.
  for (const auto& session : sessions) end_session(session);
  return 0;
}

uint32_t open_session(void* hDeviceHandle, void** phSessionHandle) {
  std::shared_ptr<DeviceContext> device = current_device();
  if (!device) return SDR_DEVICE_NOT_OPEN;
  if (hDeviceHandle == nullptr) return SDR_DEVICE_HANDLE;
  if (hDeviceHandle != device.get()) return SDR_INVALID_SESSION;  // not the open device
  if (phSessionHandle == nullptr) return SDR_INARGERR;
  {
    std::lock_guard<std::recursive_mutex> table(device->table_lock);
    // The count check and the insert take the table lock separately, so connecting does not hold
    // the table.
    if (device->table.live() > kMaxLiveSessions) return SDR_TOO_MANY_SESSIONS;
  }
  std::shared_ptr<SESSION_CONTEXT> session;
  if (uint32_t rc = PCI_OpenSession(device->config, &session); rc != 0) return rc;
  uint32_t handle = 0;
  {
    std::lock_guard<std::recursive_mutex> table(device->table_lock);
    if (!device->closed) handle = device->table.insert(session);
  }
  // Handle 0 is never issued, because insert starts at 1.
  if (handle == 0) {  // the device closed while this session connected
    end_session(session);
    return SDR_DEVICE_NOT_OPEN;
  }
  *phSessionHandle = reinterpret_cast<void*>(uintptr_t(handle));
  return 0;
}

uint32_t close_session(void* hSessionHandle) {
  std::shared_ptr<DeviceContext> device = current_device();
  if (!device) return SDR_DEVICE_NOT_OPEN;
  uintptr_t handle = reinterpret_cast<uintptr_t>(hSessionHandle);
  std::shared_ptr<SESSION_CONTEXT> session;
  // Values of 0 or above 32 bits can never be table handles.
  if (handle != 0 && handle <= UINT32_MAX) {
    std::lock_guard<std::recursive_mutex> table(device->table_lock);
    // The record is taken out under the lock and ended after it is released. A second close of the
    // same handle finds the slot free and gets SDR_INVALID_SESSION.
    device->table.remove(uint32_t(handle), [&](SessionTable::Value& v) { session = v; });
  }
  if (!session) return SDR_INVALID_SESSION;
  end_session(session);
  return 0;
}

}  // namespace
}  // namespace cardapi

using cardapi::run_device_export;

unsigned int SDF_OpenDevice(void** phDeviceHandle) {
  return run_device_export("SDF_OpenDevice", [&] { return cardapi::open_device(phDeviceHandle); });
}

unsigned int SDF_CloseDevice(void* hDeviceHandle) {
  return run_device_export("SDF_CloseDevice",
                           [&] { return cardapi::close_device(hDeviceHandle); });
}

unsigned int SDF_OpenSession(void* hDeviceHandle, void** phSessionHandle) {
  return run_device_export("SDF_OpenSession",
                           [&] { return cardapi::open_session(hDeviceHandle, phSessionHandle); });
}

unsigned int SDF_CloseSession(void* hSessionHandle) {
  return run_device_export("SDF_CloseSession",
                           [&] { return cardapi::close_session(hSessionHandle); });
}
