#!/usr/bin/env bash
# Builds everything and runs the whole test suite in parallel. The build has
# no debug information unless VIGILOR_DEBUG_INFO=ON (a debugger needs it, the
# tests do not).
set -euo pipefail
cd "$(dirname "$0")/.."
VIGILOR_DEBUG_INFO=${VIGILOR_DEBUG_INFO:-OFF} scripts/build.sh
build_dir=${VIGILOR_BUILD_DIR:-build}
# One case per processor, and four more for the cases that mostly wait
# (browsers, stalled transfers, bounds): they leave their processor idle.
jobs=$(( $(nproc) + 4 ))
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300 "$@"
