#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (or $VIGILOR_BUILD_DIR) and runs the platform, filter and
# provider tests under them. Any report fails the run. Extra arguments go to
# ctest (for example -R FieldValues).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VIGILOR_BUILD_DIR:-build-asan}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIGILOR_SANITIZE=ON \
  >/dev/null
labels='platform|netfilter|netlayer'
mapfile -t targets < <(grep -rlE "LABELS[^)]*(platform|netfilter|netlayer)" tests --include=CMakeLists.txt |
  xargs -r grep -hoE "vigilor_add_gtest\(([a-z_]+)" | sed 's/vigilor_add_gtest(//' | sort -u)
cmake --build "$build_dir" --parallel "${VIGILOR_JOBS:-$(nproc)}" --target "${targets[@]}" vnetf vnetlay
# The preloaded provider carries the sanitizer runtime into programs that were
# built without it (curl, wget, python): it cannot be first in their list.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --test-dir "$build_dir" -L "$labels" -j "$(nproc)" --timeout 600 --output-on-failure "$@"
