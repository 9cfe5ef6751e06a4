/*
 * Locates what running Windows programs under wine needs: the Windows build tree and the wine
 * loader each come from an environment variable when it is set, else a default, and
 * windows_unavailable checks the loader, the build's files and WINEPREFIX in that order, returning
 * the first reason it finds.
 */
#include "devsim/harness/wine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace harness {

namespace {
// A variable set to the empty string falls back just like an unset one.
std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}
}  // namespace

std::string windows_build_dir() { return env_or("CARD_WIN_BUILD", CARD_WIN_BUILD_DIR); }

std::string wine_binary() {
  std::string chosen = env_or("CARD_WINE", "");
  if (!chosen.empty()) return chosen;
  // The first executable candidate in this order wins.
  for (const char* path : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

std::string windows_unavailable() {
  if (wine_binary().empty()) return "wine is not installed";
  for (const char* file : {"/bin/cardapi.dll", "/bin/cardlink.exe", "/lib/usbsim/libusb0.dll"})
    if (!std::filesystem::exists(windows_build_dir() + file))
      return "no Windows build in " + windows_build_dir() + " (scripts/test.sh makes it)";
  if (env_or("WINEPREFIX", "").empty()) return "WINEPREFIX is not set (scripts/test.sh sets one)";
  return {};
}

std::vector<std::string> wine_env() {
  return {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY="};
}

}  // namespace harness
