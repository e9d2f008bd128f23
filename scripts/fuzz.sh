#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage, ASan, UBSan) in
# build-fuzz/ and runs each for SECONDS seconds (default 4) from its seed
# corpus in fuzz/corpus/<target>/. New inputs go to a scratch corpus, never
# into the repository. Fails on the first crash, leak or sanitizer report;
# the input that did it is left in build-fuzz/crashes/.
#   scripts/fuzz.sh [SECONDS] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD  # the targets move into scratch directories: every path is absolute
seconds=${1:-4}
shift || true
cxx=$(command -v clang++-14 || command -v clang++ || true)
cc=$(command -v clang-14 || command -v clang || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz.sh: clang is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKERLU_FUZZ=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DKERLU_ONLY_DIRS="sys;net/digest;doorkit;term;store;net;hubd/store/sqlite;hubd/store;hubd/chat;hubd/api" >/dev/null
ninja -C build-fuzz -j "$(nproc 2>/dev/null || echo 2)" fuzz_all
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=($(cd fuzz/corpus && ls))
mkdir -p build-fuzz/crashes
for t in "${targets[@]}"; do
  # The store's targets write files on every run: a memory file system (when
  # there is one) keeps fsync cheap.
  shm=/dev/shm; [ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
  scratch=$(mktemp -d "$shm/kerlu-fuzz.XXXXXX")
  mkdir "$scratch/corpus" "$scratch/tmp"
  echo "== $t: ${seconds}s" >&2
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      TMPDIR="$scratch/tmp" "$root/build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
      -artifact_prefix="$root/build-fuzz/crashes/$t-" -print_final_stats=1 \
      "$scratch/corpus" "$root/fuzz/corpus/$t" 2>build-fuzz/"$t".log; then
    tail -n 60 build-fuzz/"$t".log >&2
    rm -rf "$scratch"
    echo "fuzz.sh: $t failed; see build-fuzz/$t.log and build-fuzz/crashes/" >&2
    exit 1
  fi
  grep -E "stat::number_of_executed_units|cov:" build-fuzz/"$t".log | tail -n 2 >&2 || true
  rm -rf "$scratch"
done
