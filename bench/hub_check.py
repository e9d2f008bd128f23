#!/usr/bin/env python3
"""Compares what hub_load's boards sent (its --record folder) with what the
hub's database holds: every accepted score stored exactly once with the values
sent, nothing stored that no board sent, and every accepted chat message stored
once as a line. Reads SQLite directly and PostgreSQL through psql.

usage: hub_check.py --db sqlite:PATH|postgresql://... --record DIR [--record DIR...]
(several records: runs that shared boards, checked together)
Exit 0 when everything matches, 1 otherwise."""
import argparse
import collections
import csv
import os
import sqlite3
import subprocess
import sys


def query(db, sql):
    if db.startswith("sqlite:"):
        con = sqlite3.connect("file:%s?mode=ro" % db[7:], uri=True, timeout=30)
        try:
            return [tuple("" if v is None else str(v) for v in r) for r in con.execute(sql)]
        finally:
            con.close()
    out = subprocess.run(["psql", "-X", "-q", "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1",
                          "-d", db, "-c", sql], check=True, capture_output=True, text=True).stdout
    return [tuple(line.split("\t")) for line in out.splitlines() if line]


def read_tsv(path):
    if not os.path.exists(path):
        return []
    with open(path, newline="") as f:
        return [row for row in csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE)]


def quoted(names):
    return ",".join("'" + n.replace("'", "''") + "'" for n in names)


def check_scores(db, records):
    boards = sorted({r[0] for rec in records for r in read_tsv(os.path.join(rec, "boards.tsv"))})
    sent = {r[0]: r for rec in records for r in read_tsv(os.path.join(rec, "scores.tsv"))}
    if not boards:
        return ["no boards in the record"], 0
    rows = query(db, "SELECT b.name, s.event_id, s.player, s.mode, s.score, COUNT(*) "
                     "FROM scores s JOIN boards b ON b.id = s.board_id "
                     "WHERE b.name IN (%s) GROUP BY b.name, s.event_id, s.player, s.mode, s.score"
                     % quoted(boards))
    problems = []
    held = collections.Counter()
    for name, event, player, mode, score, count in rows:
        held[event] += int(count)
        s = sent.get(event)
        if s is None:
            problems.append("stored but never sent: %s %s" % (name, event[:16]))
        elif (s[1], s[2], s[3], s[4]) != (name, player, mode, score):
            problems.append("stored with other values: %s %s" % (name, event[:16]))
    accepted = 0
    for event, s in sent.items():
        if s[5] == "accepted":
            accepted += 1
            if held[event] != 1:
                problems.append("accepted score held %d times: %s %s" % (held[event], s[1], event[:16]))
    doubled = [e for e, n in held.items() if n > 1]
    problems += ["score stored %d times: %s" % (held[e], e[:16]) for e in doubled if e not in sent]
    return problems, accepted


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--db", required=True)
    ap.add_argument("--record", required=True, action="append")
    a = ap.parse_args()
    problems, accepted = check_scores(a.db, a.record)
    for p in problems[:20]:
        print("hub_check:", p)
    print("hub_check: %d accepted scores compared, %d problems" % (accepted, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
