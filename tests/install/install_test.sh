#!/usr/bin/env bash
# install_test.sh BUILD SOURCE PREFIX BINDIR LIBDIR SYSCONFDIR
# Installs the build tree into a temporary root (DESTDIR), checks what is there, builds a small
# consumer against it with pkg-config and with find_package(cardapi), and runs both against the
# installed virtual device and bridge. Removes everything it made.
set -euo pipefail
build=$1 src=$2 prefix=$3 bindir=$4 libdir=$5 sysconfdir=$6
tmp=$(mktemp -d /tmp/card-install-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "install test: $*" >&2; exit 1; }
wait_for() {  # FILE TEXT: up to 30 s
  for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  fail "timed out waiting for '$2' in $1: $(cat "$1" 2>/dev/null)"
}

root=$tmp/root
P=$root$prefix
DESTDIR=$root cmake --install "$build" >"$tmp/install.log" 2>&1 || fail "cmake --install: $(cat "$tmp/install.log")"

for f in "$bindir/cardlink" "$bindir/cardtool" "$bindir/certdump" "$bindir/cardsim" "$bindir/certissue" \
         "$libdir/libcardapi.so" "$libdir/libcertkit.so" "$libdir/cardsim/libusb-0.1.so.4" \
         include/cardapi/sdf.h include/cardapi/certkit.h \
         "$libdir/pkgconfig/cardapi.pc" "$libdir/pkgconfig/certkit.pc" \
         "$libdir/cmake/cardapi/cardapiConfig.cmake" "$libdir/cmake/cardapi/cardapiConfigVersion.cmake" \
         lib/systemd/system/cardlink.service lib/udev/rules.d/60-vmk5050.rules lib/sysusers.d/cardlink.conf; do
  [ -e "$P/$f" ] || fail "$f is not installed"
done
[ -e "$root$sysconfdir/cardlink/device.ini" ] || fail "device.ini is not installed in $sysconfdir/cardlink"
for lib in cardapi certkit; do
  soname=$(readelf -d "$P/$libdir/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has SONAME '$soname'"
done
grep -qx "ExecStart=$prefix/$bindir/cardlink" "$P/lib/systemd/system/cardlink.service" ||
  fail "the unit does not start the installed cardlink"
grep -qx "WorkingDirectory=$sysconfdir/cardlink" "$P/lib/systemd/system/cardlink.service" ||
  fail "the unit does not run where device.ini is installed"
# Installed programs find the installed libraries by themselves.
"$P/$bindir/cardtool" code SDR_OK >/dev/null || fail "the installed cardtool does not run"

# The consumer, once with pkg-config and once with find_package.
export PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$P/$libdir/pkgconfig
# shellcheck disable=SC2046
g++ -std=c++17 -Wall -Werror "$src/consumer/consumer.cpp" $(pkg-config --cflags --libs certkit) \
  -o "$tmp/consumer-pc" 2>"$tmp/pc.log" || fail "pkg-config build: $(cat "$tmp/pc.log")"
unset PKG_CONFIG_SYSROOT_DIR PKG_CONFIG_LIBDIR
{ cmake -S "$src/consumer" -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$P" &&
  cmake --build "$tmp/consumer"; } >"$tmp/cmake.log" 2>&1 || fail "find_package build: $(cat "$tmp/cmake.log")"

# The installed virtual device and the installed bridge, with the installed USB shim.
export CARDSIM_SOCKET=$tmp/dev.sock
"$P/$bindir/cardsim" --state "$tmp/state" --link fast >"$tmp/cardsim.out" 2>&1 &
pids+=($!)
wait_for "$tmp/cardsim.out" "cardsim: ready"
grep -q "LD_LIBRARY_PATH=$(realpath "$P/$libdir/cardsim")" "$tmp/cardsim.out" ||
  fail "cardsim does not name the installed shim: $(cat "$tmp/cardsim.out")"
mkdir "$tmp/bridge"
for attempt in 1 2 3 4 5; do
  port=$(( 20000 + (RANDOM % 20000) ))
  printf '[Global]\nBindPort=%s\n' "$port" >"$tmp/bridge/device.ini"
  (cd "$tmp/bridge" && CARDLINK_LOG_DIR=$tmp/bridge LD_LIBRARY_PATH=$P/$libdir/cardsim \
     exec "$P/$bindir/cardlink" >"$tmp/bridge/out" 2>&1) &
  pids+=($!)
  for _ in $(seq 100); do grep -q "start OK\|listen failed" "$tmp/bridge/out" 2>/dev/null && break; sleep 0.1; done
  grep -q "start OK" "$tmp/bridge/out" && break
  [ "$attempt" -lt 5 ] || fail "cardlink did not start: $(cat "$tmp/bridge/out")"
done
wait_for "$tmp/bridge/usb_err_log.txt" "claimed interface"
printf 'host=127.0.0.1\nport=%s\n' "$port" >"$tmp/cardcfg.ini"
export CARDAPI_CONFIG=$tmp/cardcfg.ini
cd "$tmp"
[ "$(LD_LIBRARY_PATH=$P/$libdir ./consumer-pc)" = "consumer OK" ] || fail "the pkg-config consumer failed"
[ "$(./consumer/consumer)" = "consumer OK" ] || fail "the find_package consumer failed"
