#!/usr/bin/env bash
# The clerk-and-world property test at length: generated sequences of a clerk's and the world's
# steps through the screen's widgets on the real server object, checked after every step.
#   scripts/clerkworld.sh [SEQUENCES [SEED [STORE]]]
# SEQUENCES (1000 by default) of up to 40 steps each, from SEED (the time by default), on STORE
# (sqlite, postgresql, or both by default; PostgreSQL on the instance ZV_TEST_PG_URI names, or on
# a throwaway cluster of its own). A failure prints its shortest sequence as steps, with the seed
# that replays it. Builds the test first.
set -euo pipefail
cd "$(dirname "$0")/.."
sequences=${1:-1000}
seed=${2:-$(date +%s)}
store=${3:-}
cmake --build build --target CNmGotra_screen_model_tests >/dev/null
filter='Stores/ClerkAndWorld.*'
[ -n "$store" ] && filter="Stores/ClerkAndWorld.*/$store"
if [ -z "${ZV_TEST_PG_URI:-}" ] && [ "$store" != sqlite ]; then
    pgdir=$(mktemp -d)/pg
    eval "$(scripts/pgtest.sh start "$pgdir")"
    export ZV_TEST_PG_URI PGPASSFILE
    trap 'scripts/pgtest.sh stop "$pgdir" >/dev/null 2>&1 || true' EXIT
fi
echo "clerkworld: $sequences sequences from seed $seed"
QT_QPA_PLATFORM=offscreen RC_PARAMS="max_success=$sequences seed=$seed max_size=40" \
    build/bin/CNmGotra_screen_model_tests --gtest_filter="$filter"
