#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests and benchmarks, on loopback only.
#   scripts/pgtest.sh start DIR   creates DIR (which must not exist), starts a cluster in it and
#                                 prints the variables that reach it, as shell assignments:
#                                   ZV_TEST_PG_URI=postgresql://zorvan@127.0.0.1:PORT/zvtest
#                                   PGPASSFILE=DIR/pgpass
#   scripts/pgtest.sh down DIR    stops the server, keeping the cluster (a database gone away);
#   scripts/pgtest.sh up DIR      starts it again on the same port.
#   scripts/pgtest.sh stop DIR    stops the cluster and removes DIR.
# The superuser's password is random, made for this cluster only and kept in DIR/pgpass (mode 0600),
# never in the address. The cluster runs as the postgres user when started by root. It does not
# sync to disk: it is thrown away after the run, and nothing here tests a power cut.
set -euo pipefail

bindir=${ZV_PG_BINDIR:-/usr/lib/postgresql/15/bin}
cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
    echo "uso: $0 start|down|up|stop CARPETA" >&2
    exit 2
fi

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

# Starts the server of the cluster in $dir on port $1; fails when the port is taken.
start_server() {
    as_owner "$bindir/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/server.log" -w -t 30 \
        -o "-k $dir/pg/sock -p $1 -c listen_addresses=127.0.0.1 -c fsync=off \
            -c full_page_writes=off -c max_connections=${ZV_PG_MAX_CONNECTIONS:-300}" start >/dev/null 2>&1
}

case "$cmd" in
start)
    if [ -e "$dir" ]; then
        echo "pgtest: $dir ya existe" >&2
        exit 1
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    chmod 0711 "$dir"
    mkdir "$dir/pg"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pg"
    chmod 0700 "$dir/pg"
    password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=\n')
    pwfile="$dir/pg/pw"
    (umask 077 && printf '%s\n' "$password" > "$pwfile")
    [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
    as_owner "$bindir/initdb" -D "$dir/pg/data" -U zorvan --pwfile="$pwfile" \
        --auth-host=scram-sha-256 --auth-local=scram-sha-256 -E UTF8 --locale=C.UTF-8 \
        --no-sync >"$dir/pg/initdb.log" 2>&1 || {
        cat "$dir/pg/initdb.log" >&2
        exit 1
    }
    rm -f "$pwfile"
    mkdir "$dir/pg/sock"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pg/sock"
    started=""
    for _ in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 40000))
        if start_server "$port"; then
            started=yes
            break
        fi
    done
    if [ -z "$started" ]; then
        echo "pgtest: no se pudo iniciar PostgreSQL" >&2
        tail -20 "$dir/pg/server.log" >&2 || true
        exit 1
    fi
    echo "$port" > "$dir/port"
    (umask 077 && printf '127.0.0.1:%s:*:zorvan:%s\n' "$port" "$password" > "$dir/pgpass")
    PGPASSFILE="$dir/pgpass" "$bindir/createdb" -h 127.0.0.1 -p "$port" -U zorvan \
        -T template0 -E UTF8 --locale=C.UTF-8 zvtest
    echo "ZV_TEST_PG_URI=postgresql://zorvan@127.0.0.1:$port/zvtest"
    echo "PGPASSFILE=$dir/pgpass"
    ;;
down)
    as_owner "$bindir/pg_ctl" -D "$dir/pg/data" -m fast -w stop >/dev/null
    ;;
up)
    start_server "$(cat "$dir/port")" || {
        tail -20 "$dir/pg/server.log" >&2
        exit 1
    }
    ;;
stop)
    [ -d "$dir" ] || exit 0
    if [ -d "$dir/pg/data" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/pg/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
*)
    echo "uso: $0 start|down|up|stop CARPETA" >&2
    exit 2
    ;;
esac
