#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $VIGILOR_BUILD_DIR).
#   VIGILOR_JOBS=N          at most N compile jobs at once (default: every core)
#   VIGILOR_BUILD_TESTS=OFF no tests and benchmarks (the package needs none)
#   VIGILOR_DEBUG_INFO=ON|OFF with or without debug information (default: as
#                           the folder was configured, else with)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VIGILOR_BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
options=(-DVIGILOR_WERROR=$werror -DVIGILOR_BUILD_TESTS="${VIGILOR_BUILD_TESTS:-ON}")
[ -n "${VIGILOR_DEBUG_INFO:-}" ] && options+=(-DVIGILOR_DEBUG_INFO="$VIGILOR_DEBUG_INFO")
cmake -S . -B "$build_dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$build_dir" --parallel "${VIGILOR_JOBS:-$(nproc)}"
