#!/usr/bin/env bash
# unit_test.sh UNIT CARDLINK SYSUSERS: systemd-analyze verify on the cardlink unit, its ExecStart
# pointed at the build tree's program (verify needs the program to exist), and a dry run of the
# service user's sysusers.d entry in an empty root. Skipped (77) without systemd's tools.
set -euo pipefail
command -v systemd-analyze >/dev/null && command -v systemd-sysusers >/dev/null ||
  { echo "systemd is not installed: the unit and the service user are not verified"; exit 77; }
tmp=$(mktemp -d /tmp/card-unit-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
sed "s#^ExecStart=.*#ExecStart=$2#" "$1" >"$tmp/cardlink.service"
out=$(systemd-analyze verify "$tmp/cardlink.service" 2>&1) || { echo "$out"; exit 1; }
# Unknown keys and bad values are only warnings to systemd: any remark is a failure here.
[ -z "$out" ] || { echo "$out"; exit 1; }
mkdir -p "$tmp/root/etc"
out=$(systemd-sysusers --root="$tmp/root" --dry-run "$3" 2>&1) || { echo "$out"; exit 1; }
grep -q "Creating user 'cardlink'" <<<"$out" || { echo "$out"; exit 1; }
