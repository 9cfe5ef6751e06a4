#!/usr/bin/env bash
# package_test.sh BUILD PREFIX: cpack -G DEB makes the three packages into a temporary folder;
# their contents and dependencies are checked there, and the folder is removed.
set -euo pipefail
build=$1 prefix=${2#/}
tmp=$(mktemp -d /tmp/card-deb-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || fail "$(cat "$tmp/cpack.log")"

deb() {
  local found=("$tmp"/"$1"_*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "no single package $1"
  echo "${found[0]}"
}
holds() {  # PACKAGE PATH...
  local list
  list=$(dpkg-deb -c "$(deb "$1")")
  shift
  for p in "$@"; do grep -q " \./$p\( ->.*\)\?$" <<<"$list" || fail "$p is missing: $list"; done
}
holds vmk5050 "$prefix/bin/cardlink" "$prefix/bin/cardtool" "$prefix/bin/certdump" \
  "$prefix/lib/systemd/system/cardlink.service" "$prefix/lib/udev/rules.d/60-vmk5050.rules"
holds vmk5050 ".*/libcardapi\.so\.1" ".*/libcertkit\.so\.1"
holds vmk5050-dev ".*include/cardapi/sdf.h" ".*/pkgconfig/cardapi.pc" ".*/cmake/cardapi/cardapiConfig.cmake"
holds vmk5050-cardsim "$prefix/bin/cardsim" ".*/cardsim/libusb-0.1.so.4"
[[ $(dpkg-deb -f "$(deb vmk5050)" Depends) == *libusb-0.1-4* ]] || fail "vmk5050 does not depend on libusb 0.1"
for pkg in vmk5050-dev vmk5050-cardsim; do
  [[ $(dpkg-deb -f "$(deb $pkg)" Depends) == *"vmk5050 (="* ]] || fail "$pkg does not depend on vmk5050"
done
dpkg-deb -I "$(deb vmk5050)" postinst >/dev/null || fail "vmk5050 has no postinst"
