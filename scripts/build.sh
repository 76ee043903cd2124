#!/usr/bin/env bash
# Configures build/ with a preset of CMakePresets.json and builds the targets named, or everything
# the preset builds.
#   scripts/build.sh [--preset NAME] [TARGET...]     NAME: dev (the default), run, ci
set -euo pipefail
cd "$(dirname "$0")/.."
preset=dev
if [ "${1:-}" = "--preset" ]; then
    preset=${2:?"build: --preset needs a name"}
    shift 2
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --preset "$preset" >/dev/null
cmake --build build -j"$(nproc)" "${targets[@]}"
