#!/usr/bin/env bash
# A throw-away PostgreSQL for tests, benchmarks and the local league: Debian's
# initdb and pg_ctl in a folder of its own, listening only on a Unix socket in
# that folder (and, on request, on a loopback port), run as an unprivileged
# account. Nothing outside the folder is touched; `stop` removes it.
#
#   pg-scratch.sh start DIR [PORT]   prints the hub's --db URL on stdout
#   pg-scratch.sh url DIR            prints it again
#   pg-scratch.sh restart DIR        stop and start the server, data kept
#   pg-scratch.sh halt DIR           stop the server, data kept
#   pg-scratch.sh resume DIR         start a halted server
#   pg-scratch.sh stop DIR           stop the server and remove DIR
#   pg-scratch.sh available          exit 0 when PostgreSQL can be run here
#
# PG_SCRATCH_FAST=1 turns off fsync and synchronous commit (unit tests only:
# their data is thrown away anyway; benchmarks and the league keep them on).
# Exit 77 (the usual "skipped" code) when PostgreSQL is not installed.
set -euo pipefail

PG_BIN=${PG_BIN:-}
if [ -z "$PG_BIN" ]; then
  for v in 17 16 15 14 13; do
    if [ -x "/usr/lib/postgresql/$v/bin/initdb" ]; then PG_BIN=/usr/lib/postgresql/$v/bin; break; fi
  done
fi
DB_NAME=kerlu
DB_USER=kerlu

die() { echo "pg-scratch: $*" >&2; exit 1; }
need_pg() {
  if [ -z "$PG_BIN" ] || [ ! -x "$PG_BIN/pg_ctl" ]; then
    echo "pg-scratch: PostgreSQL is not installed (apt-get install postgresql); SKIPPING" >&2
    exit 77
  fi
}

# The account the server runs as: ourselves unless we are root, which
# PostgreSQL refuses; then the packaged `postgres` account, else `nobody`.
run_user() {
  if [ "$(id -u)" -ne 0 ]; then id -un; return; fi
  if getent passwd postgres >/dev/null; then echo postgres; else echo nobody; fi
}
as_user() {
  local u; u=$(run_user)
  if [ "$(id -u)" -ne 0 ]; then "$@"; return; fi
  if command -v runuser >/dev/null; then runuser -u "$u" -- "$@"; else su -s /bin/sh "$u" -c "$(printf '%q ' "$@")"; fi
}

url_of() {
  local dir=$1 port
  port=$(cat "$dir/port")
  echo "postgresql://$DB_USER@/$DB_NAME?host=$dir&port=$port"
}

server_start() {
  local dir=$1
  as_user "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
    { tail -20 "$dir/server.log" >&2; die "the server did not start (log: $dir/server.log)"; }
}

cmd=${1:-}
case "$cmd" in
  available)
    need_pg; exit 0 ;;
  start)
    need_pg
    dir=${2:?usage: pg-scratch.sh start DIR [PORT]}
    port=${3:-5432}
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # The socket path must fit sun_path (107 bytes) with ".s.PGSQL.NNNNN".
    [ ${#dir} -le 80 ] || die "folder path too long for a Unix socket: $dir"
    [ -e "$dir/data" ] && die "$dir already holds a cluster"
    u=$(run_user)
    if [ "$(id -u)" -eq 0 ]; then chown "$u" "$dir"; fi
    chmod 0755 "$dir"
    as_user test -x "$dir" ||
      die "the account $u cannot reach $dir (a parent folder is private; use one under /tmp)"
    echo "$port" >"$dir/port"
    as_user "$PG_BIN/initdb" -D "$dir/data" -U "$DB_USER" -A trust -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; die "initdb failed"; }
    listen="''"
    [ -n "${3:-}" ] && listen="'127.0.0.1'"
    {
      echo "listen_addresses = $listen"
      echo "port = $port"
      echo "unix_socket_directories = '$dir'"
      echo "max_connections = 200"
      echo "shared_buffers = 128MB"
      echo "logging_collector = off"
      echo "log_min_messages = warning"
      # PG_SCRATCH_CONF: more settings, one per line (benchmarks' diagnostics).
      [ -n "${PG_SCRATCH_CONF:-}" ] && printf '%s\n' "$PG_SCRATCH_CONF"
      if [ "${PG_SCRATCH_FAST:-0}" = 1 ]; then
        echo "fsync = off"
        echo "synchronous_commit = off"
        echo "full_page_writes = off"
      fi
    } >>"$dir/data/postgresql.conf"
    server_start "$dir"
    as_user "$PG_BIN/createdb" -h "$dir" -p "$port" -U "$DB_USER" "$DB_NAME" ||
      die "createdb failed"
    url_of "$dir" ;;
  url)
    url_of "${2:?usage: pg-scratch.sh url DIR}" ;;
  restart)
    need_pg
    dir=${2:?usage: pg-scratch.sh restart DIR}
    as_user "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    server_start "$dir" ;;
  halt)
    need_pg
    dir=${2:?usage: pg-scratch.sh halt DIR}
    as_user "$PG_BIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null ;;
  resume)
    need_pg
    dir=${2:?usage: pg-scratch.sh resume DIR}
    if as_user "$PG_BIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then exit 0; fi
    server_start "$dir" ;;
  stop)
    dir=${2:?usage: pg-scratch.sh stop DIR}
    [ -d "$dir" ] || exit 0
    if [ -n "$PG_BIN" ] && [ -f "$dir/data/postmaster.pid" ]; then
      as_user "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir" ;;
  *)
    sed -n '2,17p' "$0" >&2; exit 2 ;;
esac
