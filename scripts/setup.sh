#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what is missing, configure, build.
# Sourced, so the caller gets $BUILD_DIR. A caller that needs only part of
# the build names its targets in BUILD_TARGETS before sourcing.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ORVANE_BUILD_DIR:-$ROOT_DIR/build}"

# Debian 12 packages the build, the tests and the run command need.
PACKAGES=(
    g++ cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools
    xvfb xauth x11-utils imagemagick
    desktop-file-utils xdg-utils libxcb1-dev
)

missing_packages() {
    local p
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

install_missing() {
    local missing
    missing=$(missing_packages | tr '\n' ' ')
    [ -z "${missing// /}" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them first, as root:" >&2
        echo "    apt-get update && apt-get install -y $missing" >&2
        exit 1
    fi
    echo "Installing: $missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
}

build() {
    cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
    local targets=()
    [ -n "${BUILD_TARGETS:-}" ] && targets=(--target ${BUILD_TARGETS})
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
}

install_missing
build
