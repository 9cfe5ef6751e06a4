/*
 * Keeps the process-wide trace switch and writes one debug-log line per traced request or reply,
 * tagged with the reader slot.
 */
#include "bridge/frame_trace.h"

#include <atomic>
#include <string>

#include "bridge/service_log.h"
#include "frame/trace.h"

namespace bridge {
namespace {
std::atomic<bool> g_trace{false};
}

void set_frame_trace(bool on) { g_trace.store(on); }
// A relaxed load suffices, since the flag orders no other data.
bool frame_trace_on() { return g_trace.load(std::memory_order_relaxed); }

void trace_request(int slot, const uint8_t* frame, size_t size) {
  service_log_text(kLogDebug, "trace slot " + std::to_string(slot) + " " +
                                  frame::describe_request(frame, size) + "\n");
}

void trace_reply(int slot, uint32_t request_code, const uint8_t* frame, size_t size) {
  service_log_text(kLogDebug, "trace slot " + std::to_string(slot) + " " +
                                  frame::describe_reply(request_code, frame, size) + "\n");
}

}  // namespace bridge
