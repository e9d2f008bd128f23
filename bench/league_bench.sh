#!/usr/bin/env bash
# The league's figures: hub_load against one of three set-ups, all on this
# machine and on loopback, each started fresh and removed after.
#
#   bench/league_bench.sh SETUP CALLERS [SECONDS]
#     sqlite1  one hub on SQLite, plain HTTP
#     pg1      one hub on a scratch PostgreSQL, plain HTTP
#     pg2      two hubs on PostgreSQL behind HAProxy with TLS (scripts/league.sh)
#
# CALLERS are spread over boards of 20 callers each; SECONDS (default 60) is
# the whole load, of which the first BENCH_RAMP (15) are the ramp, while the
# callers arrive. BENCH_HUB_ARGS adds switches to every hub (--workers 8). One line per run is
# appended to $BENCH_OUT (default /tmp/kerlu-league-bench.tsv): set-up,
# callers, held req/s, p99 ms, server CPU ms per 1,000 requests, errors,
# late generator events, load average. Reported, never asserted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
setup=${1:?usage: league_bench.sh sqlite1|pg1|pg2 CALLERS [SECONDS]}
callers=${2:?callers}
seconds=${3:-60}
hubd=${HUBD:-$root/build/hubd/kerluglint-hubd}
load=${HUB_LOAD:-$root/build/bench/hub_load}
out=${BENCH_OUT:-/tmp/kerlu-league-bench.tsv}
per_board=20
boards=$(( (callers + per_board - 1) / per_board ))
work=$(mktemp -d /tmp/kerlu-bench.XXXXXX)
chmod 755 "$work"
hub_args=(--log-requests no --enroll-per-hour 100000 ${BENCH_HUB_ARGS:-})
pids=()

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -d "$work/pg" ] && "$root/scripts/pg-scratch.sh" stop "$work/pg" || true
  [ -d "$work/league" ] && "$root/scripts/league.sh" stop "$work/league" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

start_hub() {  # DB -> sets url
  local port; port=$(free_port)
  "$hubd" serve --listen "127.0.0.1:$port" --db "$1" "${hub_args[@]}" >"$work/hub.log" 2>&1 &
  pids+=($!)
  url=http://127.0.0.1:$port
  for _ in $(seq 1 100); do curl -fs -o /dev/null "$url/healthz" && return 0; sleep 0.1; done
  echo "the hub did not start" >&2; cat "$work/hub.log" >&2; exit 1
}

cacert=()
case "$setup" in
  sqlite1)
    start_hub "sqlite:$work/hub.sqlite"
    cpu="${pids[0]}"; names=hub ;;
  pg1)
    db=$("$root/scripts/pg-scratch.sh" start "$work/pg")
    start_hub "$db"
    cpu="${pids[0]},$(head -1 "$work/pg/data/postmaster.pid")"; names=hub,postgres ;;
  pg2)
    export LEAGUE_PORT=$(free_port) LEAGUE_HUB_PORTS="$(free_port) $(free_port)" LEAGUE_PG_PORT=$(free_port)
    export LEAGUE_HUB_ARGS="${hub_args[*]}" HUBD="$hubd"
    "$root/scripts/league.sh" start "$work/league" >/dev/null
    url=https://127.0.0.1:$LEAGUE_PORT
    cacert=(--cacert "$work/league/crt.pem")
    cpu="$(cat "$work/league/hub1.pid"),$(cat "$work/league/hub2.pid"),$(cat "$work/league/haproxy.pid")"
    cpu="$cpu,$(head -1 "$work/league/pg/data/postmaster.pid")"; names=hub1,hub2,haproxy,postgres ;;
  *) echo "unknown set-up $setup" >&2; exit 2 ;;
esac

mkdir -p "$work/rec"
"$load" --url "$url" "${cacert[@]}" --boards "$boards" --callers "$per_board" \
  --duration "$seconds" --ramp "${BENCH_RAMP:-15}" --drain 30 --chatting 0.1 --messages-per-s 2 \
  --battle-s 120 --connections 256 --cpu-pids "$cpu" --cpu-names "$names" --record "$work/rec" \
  --summary "$work/rec/summary.json" | tee "$work/report.txt"
db_url=""
case "$setup" in
  sqlite1) db_url="sqlite:$work/hub.sqlite" ;;
  pg1) db_url=$db ;;
  pg2) db_url=$(cat "$work/league/db-url") ;;
esac
python3 "$here/hub_check.py" --db "$db_url" --record "$work/rec" || true
python3 - "$work/rec/summary.json" "$setup" "$callers" "$out" <<'EOF'
import json, os, sys
s = json.load(open(sys.argv[1]))
setup, callers, out = sys.argv[2], sys.argv[3], sys.argv[4]
cpu_per_k = s["server_cpu_s"] * 1e6 / s["requests"] if s["requests"] else 0
line = "%s\t%s\t%.0f\t%.1f\t%.0f\t%d\t%d\t%.2f\n" % (
    setup, callers, s["held_rps"], s["p99_ms"], cpu_per_k, s["errors"], s["late"], os.getloadavg()[0])
new = not os.path.exists(out)
with open(out, "a") as f:
    if new:
        f.write("setup\tcallers\treq/s\tp99 ms\tcpu ms/1k\terrors\tlate\tload\n")
    f.write(line)
print(line, end="")
EOF
