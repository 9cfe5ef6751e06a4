// Running the Windows build's programs under wine, from Linux tests.
#pragma once

#include <string>
#include <vector>

namespace harness {

// The Windows build tree: $CARD_WIN_BUILD when set, else the one configured (build/win).
std::string windows_build_dir();
// The loader of 64-bit Windows programs: $CARD_WINE when set, else wine64 or wine where Debian puts
// them; empty when there is none.
std::string wine_binary();
// Empty when the Windows programs can be run here; otherwise why not, for a one-line skip: no
// wine, no Windows build, or no WINEPREFIX (the tests never fall back to the user's ~/.wine;
// scripts/test.sh makes a temporary prefix).
std::string windows_unavailable();
// Environment entries for every wine run: quiet, headless, no downloads of wine's add-ons.
std::vector<std::string> wine_env();

}  // namespace harness
