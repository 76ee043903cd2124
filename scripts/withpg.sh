#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL cluster on loopback (scripts/pgtest.sh): the cluster
# is started first, its variables (ZV_TEST_PG_URI, PGPASSFILE) are exported to the command, and it
# is always stopped afterwards. The command's exit status is this script's.
#   scripts/withpg.sh COMMAND [ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "uso: $0 ORDEN [ARGUMENTOS...]" >&2; exit 2; }
pgdir=$(mktemp -d -u "${TMPDIR:-/tmp}/zvpg-XXXXXX")
trap 'scripts/pgtest.sh stop "$pgdir"' EXIT
while IFS= read -r line; do
    export "${line?}"
done < <(scripts/pgtest.sh start "$pgdir")
[ -n "${ZV_TEST_PG_URI:-}" ] || { echo "$0: no se pudo iniciar PostgreSQL" >&2; exit 1; }
"$@"
