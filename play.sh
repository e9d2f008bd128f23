#!/usr/bin/env bash
# Builds KerluGLINT and starts a local game in this terminal (the sysop's view).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j "$(nproc 2>/dev/null || echo 2)" kerluglint
exec ./build/door/kerluglint -L "$@"
