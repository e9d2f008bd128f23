#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those that
# are missing, so running it again does nothing.
set -euo pipefail
pkgs=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libcurl4-openssl-dev python3 python3-pyte socat libfaketime
      xterm xvfb xdotool luit imagemagick xfonts-base
      python3-mido timidity fluid-soundfont-gm clang-14 libclang-rt-14-dev
      dpkg-dev file binutils lintian man-db groff-base
      libboost-dev libssl-dev libsqlite3-dev openssl)
# The hub on PostgreSQL and the local league behind HAProxy.
pkgs+=(libpq-dev postgresql haproxy)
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
