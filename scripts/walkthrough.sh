#!/usr/bin/env bash
# A new user's first hour, scripted: the host started as scripts/run.sh starts it (no options: the
# first run's dialog, then the login dialog), driven through its widgets on a fresh home of its
# own; one master, one detail and one subdetail row typed and saved, with the usual mistakes on the
# way; the host opened again and the rows found; the listing written headless.
#   scripts/walkthrough.sh [BUILD_DIR [OUT_DIR]]
# Without BUILD_DIR it installs what is missing and builds into build/ first. Leaves a picture of
# each step, the listing (listado.pdf) and its first page as a picture in OUT_DIR (by default
# BUILD_DIR/walkthrough). Runs on a virtual display (xvfb-run), else offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-}"
if [ -z "$build" ]; then
    scripts/setup.sh --tests
    scripts/build.sh zhost_walkthrough
    build=build
fi
out="${2:-$build/walkthrough}"
rm -rf "$out"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
run=()
if command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24")
    export QT_QPA_PLATFORM=xcb
else
    export QT_QPA_PLATFORM=offscreen
fi
ZV_WALKTHROUGH_DIR="$out" "${run[@]}" "$build/bin/zhost_walkthrough" --gtest_brief=1
if command -v pdftoppm >/dev/null && [ -f "$out/listado.pdf" ]; then
    pdftoppm -png -r 60 -f 1 -l 1 "$out/listado.pdf" "$out/listado"
fi
ls "$out"
