#!/usr/bin/env bash
# Installs what the run needs and is missing, builds the host, the module and the server, and
# starts the screen on the embedded database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --preset run zorvan CNmGotra ZNmGotra zorvan-appserver
exec build/bin/zorvan "$@"
