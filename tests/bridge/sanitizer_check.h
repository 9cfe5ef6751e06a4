// cardlink runs as a child process: a sanitizer report in it would not fail the test by itself.
#pragma once

#include <gtest/gtest.h>

#include "devsim/harness/running_system.h"

namespace bridgetest {

inline void expect_no_sanitizer_report(const harness::RunningSystem& sys) {
  EXPECT_EQ(sys.bridge_stdout().find("Sanitizer"), std::string::npos) << sys.bridge_stdout();
}

}  // namespace bridgetest
