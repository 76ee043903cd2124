#!/usr/bin/env bash
# Installs what the build and the tests need and is missing, builds everything, and runs every
# test. The PostgreSQL cases run on a throwaway cluster on loopback, started here and always
# stopped afterwards.
#   scripts/test.sh [--preset NAME]     NAME: dev (the default) or ci (warnings are errors, and the
#                                       benchmarks are built too)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
scripts/build.sh "$@"
export QT_QPA_PLATFORM=offscreen
scripts/withpg.sh ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
