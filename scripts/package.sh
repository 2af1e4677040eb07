#!/usr/bin/env bash
# Builds the Debian package: <build>/package/vigilor_<version>_<arch>.deb.
#   scripts/package.sh [--no-build]
# The build folder is $VIGILOR_BUILD_DIR, else build-package/, built without
# tests (VIGILOR_JOBS limits the compile jobs, see scripts/build.sh).
# --no-build packs what that folder holds already. The package carries the
# programs, data and system files; its maintainer scripts do the root steps
# at installation (docs/installation.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${VIGILOR_BUILD_DIR:-build-package}")
if [ "${1:-}" != "--no-build" ]; then
  VIGILOR_BUILD_DIR=$build_dir VIGILOR_BUILD_TESTS=OFF scripts/build.sh
fi
rm -f "$build_dir"/package/vigilor_*.deb
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
ls "$build_dir"/package/vigilor_*.deb
