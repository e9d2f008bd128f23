#!/usr/bin/env bash
# Installs the Debian 12 packages a task needs, only those that are missing, so
# running it again does nothing:
#   scripts/install-deps.sh play   what building the door and playing need
#   scripts/install-deps.sh        (or "test") everything ./test.sh uses too:
#                                  test libraries, sanitizers, the real
#                                  terminal, the song renderer, the packagers
set -euo pipefail
play_pkgs=(g++ cmake ninja-build pkg-config libcurl4-openssl-dev)
# x11-utils, not the separate luit package: Debian 12's x11-utils carries xterm's
# luit itself, and the luit package breaks it, which would take chromium (whose
# common files need x11-utils) away again.
test_pkgs=("${play_pkgs[@]}" libgtest-dev libgmock-dev libbenchmark-dev
      python3 python3-pyte socat libfaketime
      xterm xvfb xdotool x11-utils imagemagick xfonts-base fonts-dejavu-core
      chromium python3-websocket
      python3-mido timidity fluid-soundfont-gm sox clang-14 libclang-rt-14-dev
      dpkg-dev file binutils lintian man-db groff-base
      libboost-dev libssl-dev libsqlite3-dev openssl logrotate cron
      libpq-dev postgresql haproxy)
case "${1:-test}" in
  play) pkgs=("${play_pkgs[@]}") ;;
  test) pkgs=("${test_pkgs[@]}") ;;
  *) echo "Usage: scripts/install-deps.sh [play|test]" >&2; exit 2 ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
