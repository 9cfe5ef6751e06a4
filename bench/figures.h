// cardbench --figures: the request pipeline's figures as ratios to baselines of the same run.
#pragma once

namespace bench {

// Prints the figures; 0 when every operation succeeded.
int run_figures(double seconds);

}  // namespace bench
