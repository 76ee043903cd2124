#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those:
#   scripts/setup.sh           what the build of the host, the module and the server needs, and
#                              what they need to run (scripts/run.sh, scripts/package.sh);
#   scripts/setup.sh --tests   besides, what the tests and the benchmarks need: GoogleTest,
#                              RapidCheck, Google Benchmark, PostgreSQL and pgbouncer, a CUPS
#                              server, Xvfb with a window manager, HAProxy, the PDF tools
#                              (scripts/test.sh, .ci/run);
#   scripts/setup.sh --package besides, what the Debian package's build and checks need
#                              (scripts/package.sh): dpkg-dev, lintian, file.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libxcb1-dev
    libsqlite3-dev libpq-dev libsodium-dev libssl-dev libicu-dev
    libboost1.81-dev libboost-json1.81-dev libboost-program-options1.81-dev
    libxlsxwriter-dev libzip-dev
    fonts-liberation fonts-liberation2 fontconfig
)
case "${1:-}" in
"") ;;
--tests)
    packages+=(
        libgtest-dev libgmock-dev librapidcheck-dev libbenchmark-dev
        libqt6sql6-sqlite sqlite3
        xvfb xauth poppler-utils cups-daemon cups-client unzip icewm
        postgresql pgbouncer haproxy locales
    )
    ;;
--package)
    packages+=(dpkg-dev lintian file binutils)
    ;;
*)
    echo "uso: scripts/setup.sh [--tests | --package]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
