// The frame of every certkit export that touches the device: a private session for the call,
// closed on every path, and no exception crossing the C interface.
#pragma once

#include <cstdint>

#include "cardapi/include/sdf.h"
#include "certkit/device.h"

namespace certkit {

// Runs body(session) on a fresh session; a failing open is returned OR-ed with open_stage (0 to
// return it unchanged).
template <typename Body>
uint32_t with_session(void* device, uint32_t open_stage, Body body) noexcept {
  try {
    Session session(device);
    if (session.open_code() != 0) return session.open_code() | open_stage;
    return body(session);
  } catch (...) {
    return SDR_NOBUFFER;  // the only exception the body can raise is an allocation failure
  }
}

}  // namespace certkit
