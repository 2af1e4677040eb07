#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $VIGILOR_BUILD_DIR).
#   VIGILOR_JOBS=N          at most N compile jobs at once (default: every core)
#   VIGILOR_BUILD_TESTS=OFF no tests and benchmarks (the package needs none)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VIGILOR_BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DVIGILOR_WERROR=$werror \
  -DVIGILOR_BUILD_TESTS="${VIGILOR_BUILD_TESTS:-ON}" >/dev/null
cmake --build "$build_dir" --parallel "${VIGILOR_JOBS:-$(nproc)}"
