#!/usr/bin/env bash
# Pictures of the running screen from the host, one per page, on a fresh demo database:
#   scripts/screenshot.sh [BUILD_DIR] [OUT_DIR]
# Writes OUT_DIR/zorvan-general.png, OUT_DIR/zorvan-detalle.png, OUT_DIR/zorvan-historial.png
# (the change history of a convention date edited twice, from its screen test),
# OUT_DIR/zorvan-vigentes.png (the screen as of a moment), OUT_DIR/zorvan-importar.png (the
# preview of an import) and OUT_DIR/zorvan-copia.png (the preview of a copy from another
# company), each from its screen test. Runs offscreen when there is
# no display (or under xvfb-run, when it is installed, with ZV_XVFB=1).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="${2:-.}"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
db="sqlite:$work/demo.db"
# A throwaway password for a throwaway database, never shown.
password="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)"
printf '%s\n' "$password" | "$build/bin/zorvan-appserver" init --database "$db" --admin demo \
    --companies 5 >/dev/null
run=()
if [ "${ZV_XVFB:-}" = "1" ] && command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a)
fi
shot() {
    printf '%s\n' "$password" | "${run[@]}" "$build/bin/zorvan" --protocol local --alias "$db" \
        --user demo --company 2 --page "$1" --screenshot "$2"
}
shot 0 "$out/zorvan-general.png"
shot 1 "$out/zorvan-detalle.png"
platform=()
[ ${#run[@]} -gt 0 ] && platform=(env QT_QPA_PLATFORM=xcb)
ZV_HISTORY_SHOT="$(realpath "$out")/zorvan-historial.png" "${run[@]}" "${platform[@]}" \
    "$build/bin/CNmGotra_screen_tests" \
    --gtest_filter=History.KeyOnTheDetailGridShowsThatRowsChangesNewestFirst >/dev/null
ZV_ASOF_SHOT="$(realpath "$out")/zorvan-vigentes.png" "${run[@]}" "${platform[@]}" \
    "$build/bin/CNmGotra_screen_tests" \
    --gtest_filter=Stores/AsOf.ShowsTheRowsOfThenReadOnlyAndTodayBringsBackTheLiveOnes/sqlite \
    >/dev/null
ZV_IMPORT_SHOT="$(realpath "$out")/zorvan-importar.png" "${run[@]}" "${platform[@]}" \
    "$build/bin/CNmGotra_screen_tests" \
    --gtest_filter=Stores/Importing.ThePreviewWritesNothingUntilAcceptedThenAllInOneChangeSet/sqlite \
    >/dev/null
ZV_COPY_SHOT="$(realpath "$out")/zorvan-copia.png" "${run[@]}" "${platform[@]}" \
    "$build/bin/CNmGotra_screen_tests" \
    --gtest_filter=Stores/Copia.PreviewSaysRowByRowThenCopiesAsOneChangeOfTheUser/sqlite >/dev/null
echo "$out/zorvan-general.png $out/zorvan-detalle.png $out/zorvan-historial.png" \
    "$out/zorvan-vigentes.png $out/zorvan-importar.png $out/zorvan-copia.png"
