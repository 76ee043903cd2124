#!/usr/bin/env bash
# Builds the Debian package (CPack) and checks it as a user installs it:
#   scripts/package.sh            the package, its dependencies as apt resolves them on this
#                                 machine (nothing is installed), and `zorvan --help` and a
#                                 headless listing from the package's files unpacked in a
#                                 scratch folder;
#   scripts/package.sh --install  besides, `apt-get install ./zorvan_*.deb` for real (as root, or
#                                 through sudo), `zorvan --help` from /usr/bin, then the package
#                                 removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --preset run
(cd build && cpack -G DEB >/dev/null)
deb="$(ls -t build/zorvan_*.deb | head -n1)"
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Every dependency is a package apt can install here.
$sudo apt-get install --simulate -qq "./$deb" >/dev/null

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
"$scratch/root/usr/bin/zorvan" --help >/dev/null
# The packaged host loads the packaged module and writes the listing, on a database of its own.
password="$(head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)"
db="sqlite:$scratch/demo.db"
printf '%s\n' "$password" | "$scratch/root/usr/bin/zorvan-appserver" init --database "$db" \
    --admin demo --companies 2 >/dev/null
printf '%s\n' "$password" | env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$scratch/root/usr/bin/zorvan" --alias "$db" --user demo --company 1 \
    --listing "$scratch/listado.pdf" >/dev/null
[ -s "$scratch/listado.pdf" ] || { echo "package: the packaged host wrote no listing" >&2; exit 1; }
echo "package: zorvan --help and a listing from the unpacked package"

if [ "${1:-}" = "--install" ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "./$deb" >/dev/null
    /usr/bin/zorvan --help >/dev/null
    echo "package: installed with apt-get, /usr/bin/zorvan --help runs"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq zorvan >/dev/null
fi
