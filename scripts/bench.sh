#!/usr/bin/env bash
# Builds the tree and runs every benchmark program (or those named on the
# command line, e.g. scripts/bench.sh ipc_benchmark). Figures go to stdout;
# docs/performance.md keeps the recorded ones.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
bin="${VIGILOR_BUILD_DIR:-build}/bin"
if [ $# -gt 0 ]; then
  programs=("$@")
else
  programs=()
  for p in "$bin"/*_benchmark; do programs+=("$(basename "$p")"); done
fi
for p in "${programs[@]}"; do
  echo "== $p"
  "$bin/$p"
done
