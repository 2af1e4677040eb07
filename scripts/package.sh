#!/usr/bin/env bash
# Builds the Debian package: <build>/package/vigilor_<version>_<arch>.deb.
#   scripts/package.sh [--no-build]
# The package carries the programs, data and system files; its maintainer
# scripts do the root steps at installation (docs/installation.md).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath -m "${VIGILOR_BUILD_DIR:-build}")
if [ "${1:-}" != "--no-build" ]; then
  scripts/build.sh
fi
rm -f "$build_dir"/package/vigilor_*.deb
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
ls "$build_dir"/package/vigilor_*.deb
