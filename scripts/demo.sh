#!/usr/bin/env bash
# Builds what is missing, starts a virtual VMK5050 and cardlink in a private directory, runs the
# demo applications against them, and stops what it started.
source "$(dirname "$0")/common.sh"
ensure_packages
build_tree "$BUILD"

WORK=$(mktemp -d /tmp/carddemo-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

wait_for() {  # wait_for FILE TEXT: up to 30 s
  for _ in $(seq 300); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1" >&2
  cat "$1" >&2 || true
  return 1
}

free_port() {
  local p
  for p in $(seq 18800 18999); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
  return 1
}

step() { printf '\n== %s\n' "$*"; }

export CARDSIM_SOCKET="$WORK/dev.sock"
PORT=$(free_port)

step "virtual device: cardsim --state $WORK/state"
"$BUILD/bin/cardsim" --state "$WORK/state" --socket "$CARDSIM_SOCKET" >"$WORK/cardsim.out" 2>&1 &
pids+=($!)
wait_for "$WORK/cardsim.out" "cardsim: ready"
cat "$WORK/cardsim.out"

step "bridge: cardlink on port $PORT, against the virtual device"
# cardlink writes its logs beside its program, so it runs from a copy in the demo directory.
cp "$BUILD/bin/cardlink" "$WORK/cardlink"
printf '[Global]\nBindPort=%s\n' "$PORT" >"$WORK/device.ini"
(cd "$WORK" && LD_LIBRARY_PATH="$BUILD/lib/usbsim" exec ./cardlink >"$WORK/cardlink.out" 2>&1) &
pids+=($!)
wait_for "$WORK/usb_err_log.txt" "claimed interface #0"
cat "$WORK/cardlink.out"

export CARDAPI_CONFIG="$WORK/cardcfg.ini"
printf 'host=127.0.0.1\nport=%s\n' "$PORT" >"$CARDAPI_CONFIG"

step "an application through libcardapi.so: device information, random numbers, an SM2 signature, SM4 under a session key"
"$BUILD/bin/sdfdemo"

step "certificates: a root, and the device certificate for the device's own signing key"
CERTS="$WORK/certs"
mkdir -p "$CERTS"
"$BUILD/bin/certissue" root --key-out "$CERTS/root.key" --serial AABB00000001 --out "$CERTS/root.cert"
"$BUILD/bin/certissue" device --root-key "$CERTS/root.key" --root-cert "$CERTS/root.cert" \
  --serial D0D0D0D0D0D1 --out "$CERTS/self.cert"
echo "issued root.cert (serial AABB00000001) and self.cert (serial D0D0D0D0D0D1), 144 bytes each"

step "certkit: import them, list the trusted certificates, sign with the device key and verify"
"$BUILD/bin/certdemo" "$CERTS/root.cert" "$CERTS/self.cert"

step "certdump: the root and device certificates as the device holds them"
echo | "$BUILD/bin/certdump"

step "done: stopping cardlink and cardsim"
