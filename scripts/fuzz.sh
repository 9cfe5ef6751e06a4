#!/usr/bin/env bash
# fuzz.sh SECONDS [TARGET...]: builds the libFuzzer targets with clang (ASan+UBSan, the whole tree
# instrumented for coverage) in their own build directory, then runs each target, one after
# another, for SECONDS with a copy of its committed corpus (tests/fuzz/corpus/<target>/) as seed.
# Without TARGETs every target with a corpus runs. One summary line per target; exits non-zero
# when any target finds something, and names the crash files it kept. Too long for test.sh: the
# replay tests there run the committed corpus in every build.
source "$(dirname "$0")/common.sh"

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
CORPUS="$ROOT/tests/fuzz/corpus"
FUZZ_BUILD="${CARD_FUZZ_BUILD:-$BUILD/fuzz}"
FINDINGS="$FUZZ_BUILD/findings"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$CORPUS"/*/; do targets+=("$(basename "$dir")"); done
fi
for t in "${targets[@]}"; do
  [ -d "$CORPUS/$t" ] || { echo "$t: no corpus in $CORPUS/$t" >&2; exit 2; }
done

# Only the fuzzers and what they need; two jobs, as the machine is shared.
mkdir -p "$LOGDIR"
log="$LOGDIR/build-fuzz.log"
# Configured every time (cheap once cached), so that targets added since the last run are known.
if ! cmake -S "$ROOT" -B "$FUZZ_BUILD" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
       -DCARD_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$log" 2>&1 ||
   ! cmake --build "$FUZZ_BUILD" -j"${CARD_FUZZ_JOBS:-2}" \
       --target "${targets[@]/%/_fuzzer}" >>"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "build failed: $log" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/card-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/tmp" "$FINDINGS/$t"
  cp "$CORPUS/$t"/* "$work/$t/corpus/"
  touch "$work/$t/started"
  started=$(date +%s)
  out="$LOGDIR/fuzz-$t.log"
  # Readers that take a path get a scratch file of their own under the target's temp dir.
  rc=0
  TMPDIR="$work/$t/tmp" "$FUZZ_BUILD/bin/${t}_fuzzer" -max_total_time="$seconds" -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$FINDINGS/$t/" "$work/$t/corpus" >"$out" 2>&1 || rc=$?
  # A crashed run has no "Done" line: none of these may end the script.
  runs=$(grep -Eo 'stat::number_of_executed_units: [0-9]+' "$out" | grep -Eo '[0-9]+$' | tail -n 1 || true)
  secs=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$out" | grep -Eo '[0-9]+ second' | grep -Eo '[0-9]+' || true)
  cov=$(grep -Eo 'cov: [0-9]+' "$out" | tail -n 1 | grep -Eo '[0-9]+' || true)
  found=$(find "$FINDINGS/$t" -type f -newer "$work/$t/started" 2>/dev/null | sort)
  if [ "$rc" -eq 0 ] && [ -z "$found" ]; then
    echo "$t: ${runs:-?} runs in ${secs:-?} s, coverage ${cov:-?}, no finding (log $out)"
  else
    status=1
    echo "$t: FINDING after ${runs:-?} runs, $(( $(date +%s) - started )) s (exit $rc, log $out)"
    for f in $found; do echo "  kept: $f"; done
  fi
done
exit $status
