#!/usr/bin/env bash
# Pictures of the desktop as a user sees it, under Xvfb with a window manager (icewm): the
# listing's preview, the print dialog and both page set-ups with a CUPS queue of our own, in
# Spanish.   scripts/desktop-shots.sh [BUILD_DIR] [OUT_DIR]   (OUT_DIR defaults to docs/)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="${2:-docs}"
mkdir -p "$out"
cmake --build "$build" --target zorvan-desktop-shots >/dev/null
work="$(mktemp -d)"
Xvfb -displayfd 5 -screen 0 1280x860x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
wm_pid=""
trap 'kill $wm_pid "$xvfb_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
icewm >/dev/null 2>&1 &
wm_pid=$!
sleep 1 # the window manager takes the screen before the first window maps
QT_QPA_PLATFORM=xcb "$build/bin/zorvan-desktop-shots" "$out"
kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
wait "$wm_pid" "$xvfb_pid" 2>/dev/null || true

# The screen on a small display, and on a larger one at scale 2: the window, after a save, the
# preview, each as it fits.
shots_on() { # SIZE SCALE PREFIX
    Xvfb -displayfd 5 -screen 0 "$1x24" -nolisten tcp 5>"$work/display.$3" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/display.$3" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$work/display.$3")"
    icewm >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
    QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$2" "$build/bin/zorvan-desktop-shots" "$out" "$3" >/dev/null
    printf '%s\n' "$out/$3"-principal.png "$out/$3"-guardado.png "$out/$3"-vista-previa.png
    kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
    wait "$wm_pid" "$xvfb_pid" 2>/dev/null || true
}
shots_on 1024x700 1 zorvan-1024x700
shots_on 1600x1000 2 zorvan-escala-2
