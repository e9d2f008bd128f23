#!/usr/bin/env python3
"""--check (and --players) on huge data files: a 200 MB scores.tsv of short
damaged lines and a 100 MB record of short lines, in a scratch door folder.
Prints each command's wall time, peak memory (max RSS) and the lines it wrote.

Run: bench/check_bigfile_bench.py build/door/kerluglint [--scores-mb 200] [--record-mb 100]
"""
import argparse
import hashlib
import os
import resource
import shutil
import subprocess
import tempfile
import time


def fill(path, line, megabytes):
    block = line * ((1 << 20) // len(line) + 1)
    target = megabytes << 20
    with open(path, "wb") as f:
        written = 0
        while written < target:
            f.write(block)
            written += len(block)


def measure(exe, folder, *args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.monotonic()
    # A fresh child per run: RUSAGE_CHILDREN's peak is the largest child so far.
    r = subprocess.run([exe, "--dir", folder, *args], capture_output=True, timeout=600)
    took = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return r, took, max(peak, before)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("exe")
    ap.add_argument("--scores-mb", type=int, default=200)
    ap.add_argument("--record-mb", type=int, default=100)
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="kerlu-bigfile-")
    try:
        players = os.path.join(folder, "data", "players")
        os.makedirs(players)
        fill(os.path.join(folder, "data", "scores.tsv"), b"Short line\t1\n", args.scores_mb)
        name = "big-" + hashlib.sha256(b"big").hexdigest()[:8] + ".ply"
        fill(os.path.join(players, name), b"k=1\n", args.record_mb)
        with open(os.path.join(players, name), "r+b") as f:
            f.write(b"name=Big\n")
        for cmd in (["--check"], ["--players"]):
            r, took, peak = measure(args.exe, folder, *cmd)
            lines = (r.stdout + r.stderr).decode(errors="replace").splitlines()
            print("%-10s exit %d  %6.2f s  max RSS %7.1f MB  %d lines of output" %
                  (cmd[0], r.returncode, took, peak / 1024.0, len(lines)))
            for line in lines[:14]:
                print("    " + line[:110])
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
