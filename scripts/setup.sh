#!/usr/bin/env bash
# Shared by run.sh, test.sh and the hardening scripts: install what is
# missing, configure, build. Sourced, so the caller gets $ROOT_DIR,
# $BUILD_DIR and the functions below; unless ORVANE_SETUP_ONLY=1, sourcing
# also installs and builds $BUILD_DIR. A caller that needs only part of the
# build names its targets in BUILD_TARGETS before sourcing.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ORVANE_BUILD_DIR:-$ROOT_DIR/build}"
# The hardening builds, each a full build folder of its own.
ASAN_BUILD_DIR="${ORVANE_ASAN_BUILD_DIR:-$ROOT_DIR/build-asan}"
FUZZ_BUILD_DIR="${ORVANE_FUZZ_BUILD_DIR:-$ROOT_DIR/build-fuzz}"

# Debian 12 packages the build, the tests and the run command need.
PACKAGES=(
    g++ cmake ninja-build pkg-config
    qtbase5-dev qtbase5-dev-tools qtbase5-private-dev
    qtwayland5 libwayland-bin libwayland-dev wayland-protocols weston sway
    xvfb xauth x11-utils imagemagick
    desktop-file-utils xdg-utils libxcb1-dev
    clang-14 libclang-rt-14-dev
    strace gdb
    dpkg-dev file lintian appstream man-db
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

# configure_and_build <build dir> "<targets>" [cmake options...]
# Empty targets build everything.
configure_and_build() {
    local dir=$1 targets=$2
    shift 2
    cmake -S "$ROOT_DIR" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
    local target_args=()
    [ -n "$targets" ] && target_args=(--target $targets)
    cmake --build "$dir" --parallel "$(nproc)" "${target_args[@]}"
}

build() {
    configure_and_build "$BUILD_DIR" "${BUILD_TARGETS:-}"
}

build_sanitized() {
    configure_and_build "$ASAN_BUILD_DIR" "" -DORVANE_SANITIZE=ON
}

build_fuzzers() {
    configure_and_build "$FUZZ_BUILD_DIR" fuzzers \
        -DORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
}

if [ "${ORVANE_SETUP_ONLY:-0}" != 1 ]; then
    install_missing
    build
fi
