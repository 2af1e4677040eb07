#!/usr/bin/env bash
# Lays out an installation under a system root from the build:
#   scripts/install-sandbox.sh <root> [--child <name>] [--password <password>]
# <root>/opt/vigilor/ gets the programs and libraries and Data/ (the block
# pages); vigilor-setup, as the package runs it, writes "VigilorPath", the
# installation settings and secrets made for this installation into the
# registry under <root> and lays out DB/ (the shipped database keyed with
# the new password) and Updates/; the database gets one child profile
# (default "Dziecko", no password: the automatic user).
# The build folder is $VIGILOR_BUILD_DIR, else build/.
set -euo pipefail

usage() {
  echo "usage: $0 <root> [--child <name>] [--password <password>]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
root=$(realpath -m "$1")
shift
child=Dziecko
password=
while [ $# -gt 0 ]; do
  case $1 in
    --child) [ $# -ge 2 ] || usage; child=$2; shift 2 ;;
    --password) [ $# -ge 2 ] || usage; password=$2; shift 2 ;;
    *) usage ;;
  esac
done

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${VIGILOR_BUILD_DIR:-$source_dir/build}")
bin=$build_dir/bin
install_dir=$root/opt/vigilor/

for needed in "$bin/libvnetf.so" "$bin/libvnetlay.so" "$bin/vigilortray" "$bin/vigilor-setup" \
              "$bin/vigilor-mkdb" "$build_dir/share/DB" "$bin/vigilor.sbd"; do
  if [ ! -e "$needed" ]; then
    echo "install-sandbox: $needed is missing; build first (scripts/build.sh)" >&2
    exit 1
  fi
done

mkdir -p "$install_dir/Data"
for program in vigilor vigilortray vigilorupdate xupdate xupdatew vigilorservice scrollbinder \
               libvnetf.so libvnetlay.so; do
  if [ -e "$bin/$program" ]; then
    install -m 0755 "$bin/$program" "$install_dir/$program"
  fi
done
cp "$source_dir"/data/html/*.html "$install_dir/Data/"

export VIGILOR_ROOT=$root
"$bin/vigilor-setup" install "$install_dir" --files "$install_dir" \
  --settings "$source_dir/data/settings/Settings.ini" --shipped-db "$build_dir/share/DB" \
  --shipped-help "$bin/vigilor.sbd" \
  --shipped-secrets "$source_dir/data/settings/Secrets.ini"

child_args=(add-child "$install_dir/DB" "$child")
[ -n "$password" ] && child_args+=(--password "$password")
"$bin/vigilor-mkdb" "${child_args[@]}"
