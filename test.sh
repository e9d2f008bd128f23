#!/usr/bin/env bash
# Builds KerluGLINT twice (plain, and with AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs every test in both builds, then runs each libFuzzer
# target for a few seconds (a third build, with clang), then builds the threaded
# tests (the lobby's, the league hub's and its lobby's) once more with ThreadSanitizer and runs them. Installs the
# Debian packages it needs first, only when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

# The tests and benchmarks on, also in a build folder play.sh made without them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERLU_TESTS=ON -DKERLU_BENCH=ON >/dev/null
ninja -C build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERLU_SANITIZE=ON -DKERLU_TESTS=ON >/dev/null
ninja -C build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900)

scripts/fuzz.sh 4

# The threaded code under ThreadSanitizer: the lobby's poller thread (the
# in-process hub and the real HTTPS wire) and the league hub (its server's
# workers, concurrent uploads, its lobby's concurrent speakers and readers), with only the libraries below them.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERLU_TSAN=ON \
  -DKERLU_ONLY_DIRS="sys;net/digest;league;net;hubd/store/sqlite;hubd/store;hubd/chat;hubd/web;hubd/api;hubd/http;hubd" \
  -DKERLU_TEST_DIRS="net;hubd;hubd_chat" >/dev/null
ninja -C build-tsan -j "$jobs" lobby_tests hubd_tests hubd_chat_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600 -R '^(Lobby|HubFixture|ServerTest|ChatThreads)')

# Two hub processes on one database, and the PostgreSQL driver, under
# ThreadSanitizer (both engines; the PostgreSQL half starts its own server).
cmake -S . -B build-tsan-pg -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKERLU_TSAN=ON \
  -DKERLU_ONLY_DIRS="sys;net/digest;league;net;hubd/store/sqlite;hubd/store/postgres;hubd/store;hubd/chat;hubd/web;hubd/api;hubd/http;hubd" \
  -DKERLU_TEST_DIRS="hubd" >/dev/null
ninja -C build-tsan-pg -j "$jobs" hubd_league_tests hubd_db_tests
(cd build-tsan-pg && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j "$jobs" --timeout 600 -R '^(postgres/)?(TwoHubs|BothEngines|Postgres)|^hubd_postgres')
