#!/usr/bin/env bash
# Runs one step on a system root in a sandbox, inside private mount and pid
# namespaces, so nothing it does reaches this machine:
#   sandbox-root.sh <root> install <package.deb>   dpkg --root installs it
#   sandbox-root.sh <root> remove|purge            dpkg --root removes vigilor
#   sandbox-root.sh <root> systemctl <args>...     systemctl --root, as an
#                                                  administrator would run it
#   sandbox-root.sh <root> hide <package>          the root's /usr no longer
#                                                  shows that package of this
#                                                  machine (as if never installed)
#   sandbox-root.sh <root> prepare                 only lays out the root
#   sandbox-root.sh <root> session <word>          the end-to-end run below
# dpkg runs the maintainer scripts chrooted into <root>; the root sees this
# machine's /usr through an overlay whose changes stay in <root>.usr-upper.
# "session" starts a web server, the service as its unit says and the
# autostart entry as a session of `nobody` would, fetches pages as the
# child and as root outside any session, and writes what it saw into
# <root>/results/.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 <root> <step> [...]" >&2; exit 2; }
root=$(realpath "$1")
case $root in /|/etc|/etc/*|/usr|/usr/*) echo "sandbox-root: refusing the root $root" >&2; exit 2 ;; esac

if [ -z "${VIGILOR_SANDBOX_NAMESPACE:-}" ]; then
  export VIGILOR_SANDBOX_HOST_NS=$(readlink /proc/self/ns/mnt)
  export VIGILOR_SANDBOX_NAMESPACE=1
  exec unshare --mount --pid --fork --propagation private "$0" "$@"
fi
# Nothing below may run in this machine's mount namespace.
if [ "$(readlink /proc/self/ns/mnt)" = "$VIGILOR_SANDBOX_HOST_NS" ]; then
  echo "sandbox-root: not in a private mount namespace; nothing done" >&2
  exit 3
fi
step=$2
shift 2
# The root is this folder, not a sandbox of the tree's own programs.
unset VIGILOR_ROOT VIGILOR_SESSION XDG_CONFIG_HOME LD_PRELOAD

prepare_root() {
  mkdir -p "$root"/{usr,dev,proc,tmp,run,etc,results} "$root"/var/lib/dpkg/{info,updates,triggers,alternatives} \
           "$root"/etc/alternatives \
           "$root"/var/log "$root.usr-upper" "$root.usr-work"
  touch "$root"/var/lib/dpkg/{status,available}
  for link in bin sbin lib lib64; do
    [ -L "$root/$link" ] || ln -s "usr/$link" "$root/$link"
  done
  # Name lookups and the dynamic loader's cache, as this machine has them.
  for file in passwd group nsswitch.conf hosts ld.so.cache; do
    cp "/etc/$file" "$root/etc/$file"
  done
  cp -P /etc/localtime "$root/etc/localtime" 2>/dev/null || true
  mount -t overlay overlay \
    -o "lowerdir=/usr,upperdir=$root.usr-upper,workdir=$root.usr-work" "$root/usr"
  mount --bind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount -t proc proc "$root/proc"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
}

# A program in the root, as root, outside any session: no variable but PATH.
as_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin "$@"
}

session_display=:57
# A program of the child's desktop session: the session's variables, no
# LD_PRELOAD; the provider comes from /etc/ld.so.preload alone.
in_session() {
  chroot --userspec=nobody:nogroup "$root" /usr/bin/env -i PATH=/usr/bin \
    DISPLAY=$session_display XDG_RUNTIME_DIR=/tmp/xdg-nobody HOME=/tmp/home-nobody \
    LOGNAME=nobody USER=nobody "$@"
}

wait_for() {
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

unit_exec() {
  sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/vigilor.service"
}

autostart_exec() {
  sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/vigilortray.desktop"
}

session() {
  local word=$1 port= results=$root/results
  # The child's login, as pam_loginuid records one: this shell and every
  # program started from here on are in that session, as root or as nobody.
  echo 65534 >/proc/self/loginuid
  local session_folder
  session_folder=/run/vigilor/s$(cat /proc/self/sessionid)
  mkdir -p "$root/tmp/site" "$root/tmp/xdg-nobody" "$root/tmp/home-nobody"
  chown nobody:nogroup "$root/tmp/xdg-nobody" "$root/tmp/home-nobody"
  chmod 0700 "$root/tmp/xdg-nobody"
  printf '<html><body><p>Mrowki buduja mrowiska z igliwia.</p></body></html>\n' \
    >"$root/tmp/site/przyroda.html"
  printf '<html><body><p>W tym artykule pada slowo %s.</p></body></html>\n' "$word" \
    >"$root/tmp/site/artykul.html"
  cp "$root/tmp/site/"*.html "$results/"

  as_root python3 -u -m http.server 0 --bind 127.0.0.1 --directory /tmp/site \
    >"$root/tmp/server.log" 2>&1 &
  server_port() { port=$(sed -n 's/.* port \([0-9][0-9]*\) .*/\1/p' "$root/tmp/server.log" | head -1); [ -n "$port" ]; }
  wait_for server_port || { echo "sandbox-root: the web server did not start" >&2; exit 1; }

  # The service as systemd starts it; the agent it starts has no screen.
  # shellcheck disable=SC2046
  as_root QT_QPA_PLATFORM=offscreen $(unit_exec) >"$results/service.log" 2>&1 &
  wait_for test -S "$root/run/vigilor/service.sock" ||
    { echo "sandbox-root: the service did not start" >&2; exit 1; }

  # The autostart entry as the session starts it: the agent asks the
  # service, which starts it with rights in this session.
  # shellcheck disable=SC2046
  in_session $(autostart_exec) >"$results/autostart.log" 2>&1 || true
  agent_window() { [ -n "$(ls -A "$root$session_folder/windows" 2>/dev/null)" ]; }
  wait_for agent_window || { echo "sandbox-root: no agent in the session" >&2; exit 1; }

  in_session sh -c 'grep -q libvnetlay.so /proc/self/maps && echo loaded; echo "${LD_PRELOAD:-none}"' \
    >"$results/child-provider" || true
  local url=http://127.0.0.1:$port
  in_session curl -s -S --max-time 60 "$url/przyroda.html" >"$results/child-allowed.html" \
    2>"$results/child-allowed.err" || true
  in_session curl -s -S --max-time 60 "$url/artykul.html" >"$results/child-listed.html" \
    2>"$results/child-listed.err" || true
  as_root curl -s -S --max-time 60 "$url/artykul.html" >"$results/root-listed.html" \
    2>"$results/root-listed.err" || true
  as_root sh -c 'grep -q libvnetlay.so /proc/self/maps && echo loaded' >"$results/root-provider" || true
  ls -1 "$root/run/vigilor" >"$results/run-folders"
  echo "${session_folder##*/}" >"$results/session"
}

# Deletes, in the root's overlay of /usr, every file this machine's package
# holds there, then the folders it leaves empty.
hide() {
  local path
  dpkg-query -L "$1" | grep '^/usr/' | while read -r path; do
    [ -d "$root$path" ] && [ ! -L "$root$path" ] || rm -f "$root$path"
  done
  dpkg-query -L "$1" | grep '^/usr/' | sort -r | while read -r path; do
    [ -d "$root$path" ] && [ ! -L "$root$path" ] && rmdir "$root$path" 2>/dev/null || true
  done
}

prepare_root
case $step in
install) dpkg --root="$root" --force-depends --force-not-root -i "$1" ;;
remove) dpkg --root="$root" -r vigilor ;;
purge) dpkg --root="$root" -P vigilor ;;
systemctl) systemctl --root="$root" "$@" ;;
hide) hide "$1" ;;
prepare) ;;
session) session "$1" ;;
*) echo "sandbox-root: unknown step $step" >&2; exit 2 ;;
esac
