#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: when every package is there it changes nothing and
# asks no mirror.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format lld
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev
  libsqlcipher-dev sqlcipher libsodium-dev libcurl4-openssl-dev libzip-dev libssl-dev
  libhunspell-dev hunspell-pl
  zlib1g-dev libbrotli-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  curl wget python3 xvfb xauth x11-utils xdotool imagemagick dbus dbus-x11 xdg-utils
  util-linux procps locales openssl
  faketime
  dpkg-dev file lintian devscripts dpkg-repack
  chromium firefox-esr privoxy
)

# Polish locales: the programs run under the user's locale, and tests check
# that number parsing and ASCII folding do not follow it.
ensure_locales() {
  local wanted=("pl_PL.UTF-8 UTF-8" "pl_PL ISO-8859-2") generate=0 SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  [ -f /etc/locale.gen ] || return 0
  for entry in "${wanted[@]}"; do
    if ! grep -qx "$entry" /etc/locale.gen; then
      echo "$entry" | $SUDO tee -a /etc/locale.gen >/dev/null
      generate=1
    fi
  done
  locale -a | grep -qix 'pl_PL.utf8' || generate=1
  locale -a | grep -qix 'pl_PL.iso88592' || generate=1
  if [ $generate -eq 1 ]; then
    $SUDO locale-gen >/dev/null
  fi
}

# One query for all: a name that is not installed (or only provided by
# another package) is missing and makes apt run.
mapfile -t installed < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
  awk '$1 == "ii" { print $2 }')
missing=()
for p in "${packages[@]}"; do
  [[ " ${installed[*]} " == *" $p "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locales
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locales
