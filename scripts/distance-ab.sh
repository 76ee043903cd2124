#!/usr/bin/env bash
# The screen-at-a-distance benchmark of an earlier revision and of this tree, run in turns at
# 0 ms round trip, so that the shared machine's load weighs on both alike: each action's median
# wall time of each side and their ratio. A figure noted at another hour can be a third off.
#   scripts/distance-ab.sh REVISION [ROUNDS]   (ROUNDS defaults to 5; build/ is this tree's)
set -euo pipefail
cd "$(dirname "$0")/.."
rev="${1:?usage: scripts/distance-ab.sh REVISION [ROUNDS]}"
rounds="${2:-5}"
targets=(--target screen_distance_bench zorvan-appserver CNmGotra)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git archive "$rev" | tar -x -C "$work"
(cd "$work" && cmake --preset ci >/dev/null && cmake --build build "${targets[@]}" >/dev/null)
cmake --build build "${targets[@]}" >/dev/null
for _ in $(seq "$rounds"); do
    for side in before after; do
        dir="$work"
        [ "$side" = after ] && dir="$PWD"
        "$dir/build/bin/screen_distance_bench" --benchmark_filter='BM_Distance/0/' 2>/dev/null |
            awk -v side="$side" '$1 == "distance" && $3 == "rtt=0" {
                sub("wall_ms=", "", $5); print side, $2, $5 }'
    done
done | sort -k2,2 -k1,1 -k3,3n | awk -v rounds="$rounds" '
    function median(   m) { m = int((n + 1) / 2); return n % 2 ? v[m] : (v[m] + v[m + 1]) / 2 }
    function flush() {
        if (n == 0) return
        med[key] = median(); n = 0
    }
    { k = $1 " " $2; if (k != key) { flush(); key = k } v[++n] = $3 }
    END {
        flush()
        printf "%-12s %8s %8s %7s   (median wall ms at 0 ms, %d rounds)\n", "action", "before",
               "after", "ratio", rounds
        split("open company next-master detail-move lookup save-detail listing", actions)
        for (i = 1; i in actions; ++i) {
            a = actions[i]
            if (("before " a) in med && ("after " a) in med)
                printf "%-12s %8.1f %8.1f %6.2fx\n", a, med["before " a], med["after " a],
                       med["after " a] / med["before " a]
        }
    }'
