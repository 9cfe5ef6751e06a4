#include "bench/stack.h"

namespace bench {

std::vector<ExtraMeasurement> extra_measurements(Stack&, const std::string&, double) { return {}; }

}  // namespace bench
