// cardlink's frame trace (CARDLINK_TRACE=1): each request as a client sent it and each device
// reply as it goes back, in the debug log ("usb_debug_log.txt"), with secret payloads masked.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bridge {

// Set at start-up before the threads start; tests may set it too.
void set_frame_trace(bool on);
bool frame_trace_on();

void trace_request(int slot, const uint8_t* frame, size_t size);
void trace_reply(int slot, uint32_t request_code, const uint8_t* frame, size_t size);

}  // namespace bridge
