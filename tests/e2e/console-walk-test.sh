#!/usr/bin/env bash
# The README's console walk as a test: the walk must reach the main window,
# and its screenshot must be a painted window at least of the main window's
# minimum size (718 x 537), not a blank one.
set -euo pipefail
out=$(mktemp -d /tmp/vigilor-walk-test-XXXXXX)
trap 'rm -rf "$out"' EXIT
"$(dirname "$0")/../../scripts/console-walk.sh" "$out/main.png" >/dev/null
read -r width height deviation < <(identify -format '%w %h %[fx:standard_deviation]\n' "$out/main.png")
echo "screenshot ${width}x${height}, standard deviation $deviation"
[ "$width" -ge 718 ] && [ "$height" -ge 537 ] || { echo "smaller than the main window" >&2; exit 1; }
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }' || { echo "a blank picture" >&2; exit 1; }
