#!/usr/bin/env bash
# Builds what is missing and runs every test: the default build, then the ASan+UBSan build, then
# the ThreadSanitizer build of the tests labelled "tsan" (the bridge and the threaded clients).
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
    echo "$name: $(grep -E 'tests passed' "$log" | tail -n 1)"
  else
    cat "$log"
    status=1
  fi
}

build_tree "$BUILD"
run_suite default "$BUILD"

if [ "${CARD_SKIP_SANITIZERS:-0}" != 1 ]; then
  build_tree "$BUILD/asan" -DCARD_SANITIZE=ON
  ASAN_OPTIONS=detect_leaks=1 run_suite asan "$BUILD/asan"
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
