#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and run, and those named as arguments (a
# script's own tools); installs only what is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libicu-dev libsqlite3-dev sqlite3 nlohmann-json3-dev
    libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev libqt6sql6-sqlite
    postgresql libpq-dev openssl
    fonts-noto-cjk xvfb xauth xdotool xclip x11-utils imagemagick
    libcpp-httplib-dev libssl-dev chromium chromium-driver python3-selenium
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
