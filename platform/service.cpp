/*
 * Runs body directly on the calling thread and returns its exit status unchanged.
 */
#include "platform/service.h"

namespace platform {

int run_program(int (*body)()) { return body(); }

}  // namespace platform
