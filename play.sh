#!/usr/bin/env bash
# Builds the door (only what a game needs) and starts a local game in this
# terminal, the sysop's view. The game keeps its players in local/data/, beside
# the build rather than in it, so a clean build (rm -rf build) loses nothing.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p build
log=build/play-setup.log
: >"$log"
fail() {
  echo "play.sh: $1 failed; the last lines of $log:" >&2
  tail -n 15 "$log" >&2
  exit 1
}
if [ ! -x build/door/kerluglint ]; then
  echo "Setting up KerluGLINT (the first time installs the build tools and builds the door)..."
fi
./scripts/install-deps.sh play >>"$log" 2>&1 || fail "installing the build tools"
# A build folder of its own (a developer's, with tests) is used as it is.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERLU_TESTS=OFF \
    -DKERLU_ONLY_DIRS="sys;board;net/digest;doorkit;term;board/view;store;net;game;ui;sysop;door" \
    -DKERLU_BENCH=OFF >>"$log" 2>&1 || fail "configuring the build"
fi
ninja -C build -j "$(nproc 2>/dev/null || echo 2)" kerluglint >>"$log" 2>&1 || fail "building"
# The door stays in a folder that holds its own name, so the link in local/
# makes local/ its folder (on a BBS the door's folder is where it is installed).
mkdir -p local
ln -sfn ../build/door/kerluglint local/kerluglint
cd local
exec ./kerluglint -L "$@"
