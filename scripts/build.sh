#!/usr/bin/env bash
# Configures and builds into build/ (warnings are errors when CI=true).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=dev
[ "${CI:-}" = "true" ] && preset=ci
cmake --preset "$preset" >/dev/null
cmake --build build -j"$(nproc)"
