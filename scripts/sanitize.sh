#!/usr/bin/env bash
# Builds the whole project under a sanitizer and runs every test, the PostgreSQL cases on a
# throwaway cluster as scripts/test.sh starts it.
#   scripts/sanitize.sh asan    address and undefined behaviour (build-asan/)
#   scripts/sanitize.sh tsan    threads (build-tsan/)
# The build runs on 8 jobs (ZV_JOBS): a sanitizer build is big, and the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-}
case "$preset" in
    asan | tsan) ;;
    *) echo "uso: $0 asan|tsan" >&2; exit 2 ;;
esac
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake --preset "$preset" "${launcher[@]}" >/dev/null
cmake --build --preset "$preset" -j"${ZV_JOBS:-8}"
scripts/withpg.sh ctest --preset "$preset" -j"${ZV_JOBS:-8}" --timeout 1200
