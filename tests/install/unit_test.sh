#!/usr/bin/env bash
# unit_test.sh UNIT CARDLINK: systemd-analyze verify on the cardlink unit, its ExecStart pointed at
# the build tree's program (verify needs the program to exist). Skipped (77) without the tool.
set -euo pipefail
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed: unit not verified"; exit 77; }
tmp=$(mktemp -d /tmp/card-unit-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
sed "s#^ExecStart=.*#ExecStart=$2#" "$1" >"$tmp/cardlink.service"
out=$(systemd-analyze verify "$tmp/cardlink.service" 2>&1) || { echo "$out"; exit 1; }
# Unknown keys and bad values are only warnings to systemd: any remark is a failure here.
[ -z "$out" ] || { echo "$out"; exit 1; }
