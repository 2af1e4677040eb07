#!/usr/bin/env bash
# Builds the tree and runs every benchmark program (or those named on the
# command line, e.g. scripts/bench.sh ipc_benchmark). Arguments after "--"
# go to each program, e.g.
#   scripts/bench.sh e2e_fetch_benchmark -- --benchmark_filter=BM_FetchRatio
# Figures go to stdout; docs/performance.md keeps the recorded ones.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VIGILOR_BUILD_DIR:-build}
bin="$build_dir/bin"
programs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  programs+=("$1")
  shift
done
[ $# -gt 0 ] && shift
# The default build leaves the benchmarks out: they are built here by name.
scripts/build.sh
cmake --build "$build_dir" --parallel "${VIGILOR_JOBS:-$(nproc)}" \
  --target "${programs[@]:-benchmarks}"
if [ ${#programs[@]} -eq 0 ]; then
  for p in "$bin"/*_benchmark; do programs+=("$(basename "$p")"); done
fi
for p in "${programs[@]}"; do
  echo "== $p"
  "$bin/$p" "$@"
done
