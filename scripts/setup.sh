#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the screenshots need, only those missing.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n libxcb1-dev
    libsqlite3-dev sqlite3 libpq-dev libsodium-dev libssl-dev
    libboost1.81-dev libboost-json1.81-dev libboost-program-options1.81-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libxlsxwriter-dev
    fonts-liberation fonts-liberation2 fontconfig
    xvfb xauth poppler-utils cups-daemon cups-client unzip icewm
    postgresql pgbouncer locales
)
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
