#!/usr/bin/env bash
# The console's first run on a virtual display, with real input:
#   scripts/console-walk.sh <screenshot.png>
# Lays out an installation without a parent account under a temporary
# system root, starts Xvfb and the real console there, types the parent's
# name and password into the welcome form, chooses the simple interface
# (no wizard), waits for the main window and saves a screenshot of it.
# The build folder is $VIGILOR_BUILD_DIR, else build/ (built already).
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 <screenshot.png>" >&2; exit 2; }
shot=$(realpath -m "$1")
cd "$(dirname "$0")/.."
build_dir=$(realpath "${VIGILOR_BUILD_DIR:-build}")

work=$(mktemp -d /tmp/vigilor-walk-XXXXXX)
root=$work/root
xvfb_pid=
console_pid=
session=walk$$
cleanup() {
  [ -n "$console_pid" ] && kill "$console_pid" 2>/dev/null
  # The agent the console started for the parent's login, if any: started
  # by its path in this walk's own install folder, which no other program
  # on the machine runs from.
  pkill -f "^$root/opt/vigilor/vigilortray( |\$)" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to $timeout seconds (20 unless set).
wait_for() {
  local deadline=$((SECONDS + ${timeout:-20}))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
fail() {
  echo "console-walk: $1" >&2
  [ -f "$work/console.log" ] && cat "$work/console.log" >&2
  exit 1
}

VIGILOR_BUILD_DIR=$build_dir scripts/install-sandbox.sh "$root" >/dev/null
mkdir -m 0700 -p "$work/xdg"

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display_written() { [ -s "$work/display" ]; }
wait_for display_written || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")
export VIGILOR_ROOT=$root VIGILOR_SESSION=$session XDG_RUNTIME_DIR=$work/xdg QT_QPA_PLATFORM=xcb
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

"$root/opt/vigilor/vigilor" >"$work/console.log" 2>&1 &
console_pid=$!

# Finds the console's window of that title (empty when none yet).
window_of() { xdotool search --all --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
shown() { window=$(window_of "$1"); [ -n "$window" ]; }

timeout=60 wait_for shown "Witamy w programie Vigilor" || fail "no welcome form"
xdotool windowfocus --sync "$window"
# The name box has the focus; its default is replaced, then the two
# password boxes, and Enter presses the default button (OK).
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Mama"
xdotool key Tab
xdotool type --delay 20 "tajne"
xdotool key Tab
xdotool type --delay 20 "tajne"
xdotool key Return

wait_for shown "Wybór trybu pracy programu" || fail "no interface choice"
xdotool windowfocus --sync "$window"
# The default button takes the simple interface, which needs no wizard.
xdotool key Return

timeout=60 wait_for shown "Vigilor Dziecka w Internecie" || fail "no main window"
main=$window
# The window is mapped before Qt paints it; its picture is taken once two
# grabs a moment apart agree.
mkdir -p "$(dirname "$shot")"
painted() {
  import -window "$main" "$work/a.png" && sleep 0.3 && import -window "$main" "$work/b.png" &&
    [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)" = 0 ]
}
wait_for painted || fail "the main window did not settle"
cp "$work/b.png" "$shot"
echo "$shot"
