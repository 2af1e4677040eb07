#!/usr/bin/env bash
# The system's main job in a sandbox: builds, lays out an installation with
# one child profile under a temporary system root, starts a web server on
# 127.0.0.1 and the tray agent, then lets curl fetch an allowed page and a
# page with a listed word through the preload provider, and prints what was
# fetched and the visit log. Then the console's first run in a second
# sandbox without a parent, on a virtual display (scripts/console-walk.sh):
# its main window's screenshot goes to $VIGILOR_RUN_OUT (build/run unless
# set).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

scripts/build.sh
build_dir=$(realpath "${VIGILOR_BUILD_DIR:-build}")
bin=$build_dir/bin

work=$(mktemp -d /tmp/vigilor-run-XXXXXX)
root=$work/root
server_pid=
agent_pid=
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

echo "== Installation under $root"
VIGILOR_BUILD_DIR=$build_dir scripts/install-sandbox.sh "$root" --child Jas >/dev/null
install_dir=$root/opt/vigilor/
export VIGILOR_ROOT=$root VIGILOR_SESSION=run$$
export XDG_RUNTIME_DIR=$work/xdg QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

echo "== Sample pages on a local web server"
site=$work/site
mkdir -p "$site"
word=$(awk -F'\t' '!/^#/ && $2 == "P" && $3 == "" { print $1; exit }' data/db/word.txt)
# Pages in Windows-1250, as the block pages are, so both print alike.
iconv -f utf-8 -t windows-1250 >"$site/przyroda.html" <<EOF
<html><head><meta charset="windows-1250"><title>Przyroda</title></head>
<body><p>Mrówki budują mrowiska z igliwia.</p></body></html>
EOF
iconv -f utf-8 -t windows-1250 >"$site/artykul.html" <<EOF
<html><head><meta charset="windows-1250"><title>Artykuł</title></head>
<body><p>W tym artykule pada słowo $word.</p></body></html>
EOF
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/server.log" 2>&1 &
server_pid=$!
server_port() { port=$(sed -n 's/.* port \([0-9][0-9]*\) .*/\1/p' "$work/server.log" | head -1); [ -n "$port" ]; }
wait_for server_port || { echo "run: the web server did not start" >&2; exit 1; }
echo "http://127.0.0.1:$port/ serves przyroda.html and artykul.html (with the listed word \"$word\")"

echo "== The tray agent"
"$install_dir/vigilortray" >"$work/agent.log" 2>&1 &
agent_pid=$!
windows=$root/run/vigilor/$VIGILOR_SESSION/windows
agent_window() { [ -n "$(ls -A "$windows" 2>/dev/null)" ]; }
wait_for agent_window || { echo "run: the agent did not start" >&2; cat "$work/agent.log" >&2; exit 1; }
echo "vigilortray runs (pid $agent_pid)"

fetch() {
  echo
  echo "== LD_PRELOAD=${install_dir}libvnetlay.so curl -i $1"
  LD_PRELOAD=${install_dir}libvnetlay.so curl -s -S -i "$1" | iconv -f windows-1250 -t utf-8 -c
}
fetch "http://127.0.0.1:$port/przyroda.html"
fetch "http://127.0.0.1:$port/artykul.html"

echo
echo "== Visit log (table sitelog)"
password=$("$bin/vigilor-reg" get HKLM '\SOFTWARE\Quillmoor\Vigilor1\Secrets' DatabasePassword)
printf "PRAGMA key='%s';\n.headers on\n.mode column\nSELECT user_id, datetime((time - 25569) * 86400, 'unixepoch') AS time, category, forbiden, site FROM sitelog ORDER BY id_sitelog;\n" \
  "${password//\'/\'\'}" | sqlcipher -batch "${install_dir}DB/vigilor.db"

echo
echo "== The console's first run on a virtual display (scripts/console-walk.sh)"
out=$(realpath -m "${VIGILOR_RUN_OUT:-$build_dir/run}")
VIGILOR_BUILD_DIR=$build_dir scripts/console-walk.sh "$out/console-main-window.png" >/dev/null
echo "welcome form (Mama, tajne) -> simple interface -> \"Vigilor Dziecka w Internecie\""
echo "screenshot of the main window: $out/console-main-window.png"
