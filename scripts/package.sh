#!/usr/bin/env bash
# Builds the Debian packages (CPack) in build-package/ and checks them as a user installs them:
#   scripts/package.sh            zorvan_*.deb (stripped programs and libraries, copyright,
#                                 changelog, manual pages) and zorvan-dbgsym_*.ddeb (their
#                                 debugging symbols); lintian finds no error in them; the
#                                 dependencies are what apt can install here (nothing is
#                                 installed); `zorvan --help` and a headless listing run from the
#                                 package's files unpacked in a scratch folder;
#   scripts/package.sh --install  besides, `apt-get install ./zorvan_*.deb` for real (as root, or
#                                 through sudo), `zorvan --help` from /usr/bin, then the package
#                                 purged with the packages the install brought (and no other),
#                                 and nothing of either left.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --package
cmake --preset package >/dev/null
cmake --build build-package -j"$(nproc)"
rm -f build-package/zorvan_*.deb build-package/zorvan-dbgsym_*.ddeb
(cd build-package && cpack -G DEB >/dev/null)
deb="$(ls -t build-package/zorvan_*.deb | head -n1)"
dbgsym="$(ls -t build-package/zorvan-dbgsym_*.ddeb | head -n1)"
echo "package: $deb $dbgsym"
dpkg-deb --field "$deb" Package Version Depends

# No programs or libraries with their symbols: those are in the -dbgsym package, by build id.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
while IFS= read -r -d '' f; do
    if file -b "$f" | grep -q 'not stripped'; then
        echo "package: $f is not stripped" >&2
        exit 1
    fi
done < <(find "$scratch/root/usr/bin" "$scratch/root/usr/lib" -type f -print0)
dpkg-deb -c "$dbgsym" >"$scratch/dbgsym.list"
grep -q '/usr/lib/debug/.build-id/.*\.debug$' "$scratch/dbgsym.list" ||
    { echo "package: the -dbgsym package holds no debugging symbols" >&2; exit 1; }
# What lintian still says, warnings and notes included, and no error among it.
lintian --fail-on error --info "$deb" || { echo "package: lintian found errors" >&2; exit 1; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# Every dependency is a package apt can install here.
$sudo apt-get install --simulate -qq "./$deb" >/dev/null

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
    dpkg-query -W -f='${Package}\n' | sort >"$scratch/before"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "./$deb" >/dev/null
    /usr/bin/zorvan --help >/dev/null
    echo "package: installed with apt-get, /usr/bin/zorvan --help runs"
    # What the install brought besides is purged with it, and only that.
    dpkg-query -W -f='${Package}\n' | sort >"$scratch/installed"
    mapfile -t brought < <(comm -13 "$scratch/before" "$scratch/installed")
    DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq "${brought[@]}" >/dev/null
    dpkg-query -W -f='${Package}\n' | sort >"$scratch/after"
    if ! diff -u "$scratch/before" "$scratch/after"; then
        echo "package: the purge left packages behind (above)" >&2
        exit 1
    fi
    left=()
    while IFS= read -r f; do
        f="/${f#./}"
        [ -e "$f" ] && [ ! -d "$f" ] && left+=("$f")
    done < <(dpkg-deb -c "$deb" | awk '{print $6}')
    if [ ${#left[@]} -gt 0 ]; then
        echo "package: the purge left files behind: ${left[*]}" >&2
        exit 1
    fi
    echo "package: purged, with the packages it brought; nothing of it is left"
fi
