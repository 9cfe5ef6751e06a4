#!/usr/bin/env bash
# Builds what is missing, starts the virtual device and cardlink, runs the demo and stops what it
# started.
source "$(dirname "$0")/common.sh"
ensure_packages
build_tree "$BUILD"
echo "demo: nothing to show yet"
