#!/usr/bin/env bash
# The Windows build checked on Linux: MinGW-w64 compiles every product source
# the Windows build contains (syntax only, against Debian's Qt headers), links
# the code that needs no Qt and the launcher's resources, wine runs them.
# Installs its Debian packages when missing. Arguments go to
# scripts/windows/check.py (--self-test shows that broken resources, a broken
# lock, or a missing or POSIX-only Windows part make it fail).
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ORVANE_BUILD_DIR:-$ROOT_DIR/build}"
OUT_DIR="$BUILD_DIR/windows-check"

PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 python3 cmake ninja-build xvfb
    xauth)

missing=""
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+="$p "
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages. Install them first, as root:" >&2
        echo "    apt-get update && apt-get install -y $missing" >&2
        exit 1
    fi
    echo "Installing: $missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
fi

CXX=x86_64-w64-mingw32-g++-posix
command -v "$CXX" >/dev/null || CXX=x86_64-w64-mingw32-g++
WINE=wine
command -v "$WINE" >/dev/null || WINE=/usr/lib/wine/wine64

# A private wine prefix, made once and kept with the build; no display needed
# for console programs. No debugger: a process that crashes on purpose ends
# with its exception code, as on Windows without a debugger registered.
export WINEPREFIX="$OUT_DIR/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$OUT_DIR"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing the wine prefix $WINEPREFIX"
    wineboot -i >"$OUT_DIR/wineboot.log" 2>&1 || { cat "$OUT_DIR/wineboot.log" >&2; exit 1; }
fi

status=0
python3 "$ROOT_DIR/scripts/windows/check.py" --root "$ROOT_DIR" --out "$OUT_DIR" \
    --cxx "$CXX" --windres x86_64-w64-mingw32-windres --wine "$WINE" "$@" || status=$?
wineserver -k 2>/dev/null || true
exit $status
