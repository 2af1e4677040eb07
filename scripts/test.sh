#!/usr/bin/env bash
# Builds everything and runs the whole test suite in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build_dir=${VIGILOR_BUILD_DIR:-build}
jobs=$(( $(nproc) * 2 ))
ctest --test-dir "$build_dir" --output-on-failure --parallel "$jobs" --timeout 300 "$@"
