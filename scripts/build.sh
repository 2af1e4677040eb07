#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $VIGILOR_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VIGILOR_BUILD_DIR:-build}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build_dir" -G Ninja -DVIGILOR_WERROR=$werror >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)"
