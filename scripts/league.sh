#!/usr/bin/env bash
# A whole league on this machine, for testing and demonstration: a throw-away
# PostgreSQL, two kerluglint-hubd processes on it and HAProxy in front of them
# with TLS (a throw-away self-signed certificate) and health checks on
# /healthz. Everything listens on loopback and lives in one folder.
#
#   scripts/league.sh start [DIR]    start everything, print the addresses
#   scripts/league.sh stop [DIR]     stop everything and remove DIR
#   scripts/league.sh status [DIR]   which parts run
#   scripts/league.sh kill-hub N [DIR]   kill -9 hub process N (1 or 2)
#   scripts/league.sh start-hub N [DIR]  start hub process N again
#
# DIR defaults to $LEAGUE_DIR or /tmp/kerlu-league. Ports: LEAGUE_PORT (TLS
# front, 8443), LEAGUE_HUB_PORTS ("8791 8792"), LEAGUE_PG_PORT (5433, loopback
# and socket). HUBD names the hub binary (default: build/hubd/kerluglint-hubd);
# LEAGUE_HUB_ARGS adds switches to both hubs. Doors reach the league with
# CURL_CA_BUNDLE=DIR/crt.pem and the hub address https://127.0.0.1:$LEAGUE_PORT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

cmd=${1:-}
case "$cmd" in
  kill-hub|start-hub) n=${2:?hub number}; dir=${3:-${LEAGUE_DIR:-/tmp/kerlu-league}} ;;
  *) dir=${2:-${LEAGUE_DIR:-/tmp/kerlu-league}} ;;
esac
port=${LEAGUE_PORT:-8443}
read -r -a hub_ports <<<"${LEAGUE_HUB_PORTS:-8791 8792}"
pg_port=${LEAGUE_PG_PORT:-5433}
hubd=${HUBD:-$root/build/hubd/kerluglint-hubd}

say() { echo "league: $*" >&2; }
die() { say "$*"; exit 1; }

alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

wait_http() {  # URL [curl options]: until it answers 200, for at most 20 s
  local url=$1; shift
  for _ in $(seq 1 200); do
    if curl -fsS -o /dev/null --max-time 1 "$@" "$url" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

start_hub() {
  local i=$1 p=${hub_ports[$(( $1 - 1 ))]}
  alive "$dir/hub$i.pid" && return 0
  "$hubd" serve --listen "127.0.0.1:$p" --db "$(cat "$dir/db-url")" \
    --trusted-proxies 127.0.0.1/32 --enroll-per-hour 1000 ${LEAGUE_HUB_ARGS:-} \
    >>"$dir/hub$i.log" 2>&1 &
  echo $! >"$dir/hub$i.pid"
  wait_http "http://127.0.0.1:$p/healthz" || die "hub $i did not answer (log: $dir/hub$i.log)"
}

# HAProxy's own refusals (no hub up, a hub dying mid-request, a slow hub)
# carry the same JSON `error` the hubs send, so a door shows a reason and
# keeps its scores for the next try.
write_error_files() {
  local code text
  for code in 502 503 504; do
    case $code in
      502) text="Bad Gateway" ;;
      503) text="Service Unavailable" ;;
      504) text="Gateway Timeout" ;;
    esac
    printf 'HTTP/1.1 %s %s\r\nContent-Type: application/json\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n{"error":"the league is unavailable; try again later"}\n' \
      "$code" "$text" >"$dir/error-$code.http"
  done
}

write_haproxy_cfg() {
  write_error_files
  {
    cat <<EOF
global
  daemon
  pidfile $dir/haproxy.pid
  stats socket $dir/haproxy.sock mode 600 level admin
  maxconn 8000
  tune.ssl.default-dh-param 2048
  ssl-default-bind-options ssl-min-ver TLSv1.2

defaults
  mode http
  option forwardfor
  option http-keep-alive
  timeout connect 2s
  timeout client 30s
  timeout server 10s
  timeout http-request 10s
  timeout http-keep-alive 30s
  # A request whose connection to a hub failed is sent to the other hub; one
  # that reached a hub is never sent twice (scores are idempotent anyway, but
  # a retried chat message would be said twice).
  retries 2
  option redispatch 1
  retry-on conn-failure
  errorfile 502 $dir/error-502.http
  errorfile 503 $dir/error-503.http
  errorfile 504 $dir/error-504.http

frontend league
  bind 127.0.0.1:$port ssl crt $dir/cert.pem alpn http/1.1
  maxconn 8000
  default_backend hubs

backend hubs
  balance leastconn
  option httpchk GET /healthz
  http-check expect status 200
  default-server check inter 1s fall 2 rise 2 maxconn 512
EOF
    local i=1
    for p in "${hub_ports[@]}"; do
      echo "  server hub$i 127.0.0.1:$p"
      i=$((i + 1))
    done
  } >"$dir/haproxy.cfg"
}

start_all() {
    [ -x "$hubd" ] || die "no hub binary at $hubd (build first, or set HUBD)"
    command -v haproxy >/dev/null || die "haproxy is not installed (apt-get install haproxy)"
    command -v openssl >/dev/null || die "openssl is not installed"
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    touch "$dir/.ours"
    say "PostgreSQL in $dir/pg"
    "$here/pg-scratch.sh" start "$dir/pg" "$pg_port" >"$dir/db-url"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj /CN=localhost -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
      -keyout "$dir/key.pem" -out "$dir/crt.pem" 2>/dev/null
    cat "$dir/crt.pem" "$dir/key.pem" >"$dir/cert.pem"
    chmod 600 "$dir/key.pem" "$dir/cert.pem"
    # The first hub migrates the schema alone; the second finds it done.
    for i in $(seq 1 ${#hub_ports[@]}); do start_hub "$i"; done
    write_haproxy_cfg
    haproxy -c -q -f "$dir/haproxy.cfg" || die "haproxy refused $dir/haproxy.cfg"
    haproxy -f "$dir/haproxy.cfg"
    wait_http "https://127.0.0.1:$port/healthz" --cacert "$dir/crt.pem" ||
      die "HAProxy did not answer on https://127.0.0.1:$port"
    echo "league up: https://127.0.0.1:$port (CURL_CA_BUNDLE=$dir/crt.pem)"
    echo "database: $(cat "$dir/db-url")"
    echo "hubs: ${hub_ports[*]}; state in $dir; stop with: $0 stop $dir"
}

stop_all() {
    [ -d "$dir" ] || exit 0
    if alive "$dir/haproxy.pid"; then kill "$(cat "$dir/haproxy.pid")"; fi
    for f in "$dir"/hub*.pid; do
      [ -f "$f" ] || continue
      if alive "$f"; then
        pid=$(cat "$f"); kill -TERM "$pid"
        for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
      fi
    done
    "$here/pg-scratch.sh" stop "$dir/pg"
    rm -rf "$dir"
    say "stopped"
}

case "$cmd" in
  start)
    [ -e "$dir" ] && die "$dir exists: stop the league first (scripts/league.sh stop $dir)"
    # A league that does not come up whole is taken down again.
    if ! (start_all); then
      [ -e "$dir/.ours" ] && stop_all
      exit 1
    fi ;;
  stop)
    stop_all ;;
  status)
    alive "$dir/haproxy.pid" && echo "haproxy: running" || echo "haproxy: down"
    for i in $(seq 1 ${#hub_ports[@]}); do
      alive "$dir/hub$i.pid" && echo "hub$i: running" || echo "hub$i: down"
    done
    [ -f "$dir/pg/data/postmaster.pid" ] && echo "postgresql: running" || echo "postgresql: down" ;;
  kill-hub)
    alive "$dir/hub$n.pid" || die "hub $n is not running"
    kill -KILL "$(cat "$dir/hub$n.pid")"
    rm -f "$dir/hub$n.pid" ;;
  start-hub)
    start_hub "$n" ;;
  *)
    sed -n '2,17p' "$0" >&2; exit 2 ;;
esac
