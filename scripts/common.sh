# Shared by demo.sh and test.sh: package install and build. Sourced, not run.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="${CARD_BUILD:-$ROOT/build}"
LOGDIR="$BUILD/logs"

# Debian packages the build and the tests need.
# openssl (the command) judges cardtool's keys and signatures in the tests.
PACKAGES=(cmake g++ make pkg-config libgtest-dev libusb-dev libssl-dev openssl)
# The Windows deliverables: the MinGW-w64 cross compiler and wine to run them (test.sh only).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64)

# ensure_packages [package...]: installs the missing ones (default: PACKAGES) when run as root.
ensure_packages() {
  local wanted=("$@") missing=()
  [ ${#wanted[@]} -gt 0 ] || wanted=("${PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
    return 1
  fi
  mkdir -p "$LOGDIR"
  if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } \
      >"$LOGDIR/apt.log" 2>&1; then
    cat "$LOGDIR/apt.log" >&2
    return 1
  fi
}

# build DIR [cmake options...]: configure once (warnings are errors here), then build quietly; the
# log is shown on failure.
build_tree() {
  local dir=$1
  shift
  mkdir -p "$LOGDIR"
  local log="$LOGDIR/build-$(basename "$dir").log"
  if ! { grep -qs '^CARD_WERROR:BOOL=ON' "$dir/CMakeCache.txt" ||
         cmake -S "$ROOT" -B "$dir" -DCARD_WERROR=ON "$@"; } >"$log" 2>&1 ||
     ! cmake --build "$dir" -j"$(nproc)" >>"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "build failed: $log" >&2
    return 1
  fi
}
