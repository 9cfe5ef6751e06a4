#!/usr/bin/env bash
# Builds what is missing and runs every test: the default build (its suite includes the tests
# labelled "install": the installed tree with pkg-config and find_package consumers, the Debian
# packages, the service unit), then the Windows deliverables cross-built with MinGW-w64 and tested
# under wine, then the ASan+UBSan build, then the ThreadSanitizer build of the tests labelled
# "tsan" (the bridge and the threaded clients). Warnings are errors in every build (CARD_WERROR).
# Each step reports its time, build included.
source "$(dirname "$0")/common.sh"
ensure_packages
mkdir -p "$LOGDIR"
rm -f "$LOGDIR"/test-*.log

jobs=$(( $(nproc) * 2 ))
status=0
run_suite() {
  local name=$1 dir=$2
  shift 2
  local log="$LOGDIR/test-$name.log"
  if (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@") >"$log" 2>&1; then
    echo "$name: $(grep -E 'tests passed' "$log" | tail -n 1) ($((SECONDS - step_started)) s)"
  else
    cat "$log"
    status=1
  fi
}

# The Windows deliverables: cross-built into $BUILD/win; their tests (label "wine") run from the
# default tree, the Windows programs under wine in a temporary prefix. One line says why when the
# cross compiler or wine cannot be installed.
wine_prefix=""
stop_wine() {
  [ -n "$wine_prefix" ] || return 0
  WINEPREFIX="$wine_prefix" "$WINESERVER" -k >/dev/null 2>&1 || true
  rm -rf "$wine_prefix"
  wine_prefix=""
}
run_windows_suite() {
  local started=$SECONDS
  if ! ensure_packages "${WINDOWS_PACKAGES[@]}" 2>"$LOGDIR/windows-packages.log"; then
    echo "wine: skipped, ${WINDOWS_PACKAGES[*]} cannot be installed: $(head -n 1 "$LOGDIR/windows-packages.log")"
    return 0
  fi
  if ! build_tree "$BUILD/win" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"; then
    status=1
    return 0
  fi
  WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver
  wine_prefix=$(mktemp -d /tmp/cardwine-XXXXXX)
  trap stop_wine EXIT
  # The prefix is made once, and then a server of its own kept for the whole suite, so that each
  # test's wine start-up is short. (A server started before the prefix is made leaves a service
  # manager that cannot find new services.)
  if ! WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY= \
       "$WINE" wineboot --init >"$LOGDIR/wine-prefix.log" 2>&1 ||
     ! WINEPREFIX="$wine_prefix" "$WINESERVER" -w >>"$LOGDIR/wine-prefix.log" 2>&1 ||
     ! WINEPREFIX="$wine_prefix" "$WINESERVER" -p >>"$LOGDIR/wine-prefix.log" 2>&1; then
    cat "$LOGDIR/wine-prefix.log"
    status=1
    stop_wine
    return 0
  fi
  rm -f "$LOGDIR/wine-report.txt"
  WINEPREFIX="$wine_prefix" CARD_WIN_BUILD="$BUILD/win" CARD_WINE_REPORT="$LOGDIR/wine-report.txt" \
    run_suite wine "$BUILD" -L wine
  stop_wine
  [ -f "$LOGDIR/wine-report.txt" ] && sed 's/^/wine: /' "$LOGDIR/wine-report.txt"
  echo "wine: $((SECONDS - started)) s for the cross build, the prefix and the tests"
}

step_started=$SECONDS
build_tree "$BUILD"
run_suite default "$BUILD" -LE wine
run_windows_suite

if [ "${CARD_SKIP_SANITIZERS:-0}" != 1 ]; then
  step_started=$SECONDS
  build_tree "$BUILD/asan" -DCARD_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1 run_suite asan "$BUILD/asan" -LE wine
  step_started=$SECONDS
  build_tree "$BUILD/tsan" -DCARD_TSAN=ON
  TSAN_OPTIONS=halt_on_error=1 run_suite tsan "$BUILD/tsan" -L tsan
fi

# One closing line with the totals of every suite that ran.
passed=0 failed=0
for log in "$LOGDIR"/test-*.log; do
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1) || continue
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  f=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - f))
  failed=$((failed + f))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] || status=1
exit $status
