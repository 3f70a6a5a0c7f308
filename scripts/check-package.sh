#!/usr/bin/env bash
# Makes the Debian package from an existing build folder (cpack -G DEB, into
# <build>/package/) and checks it as a packager would: lintian without
# errors, the control fields, the file list, apt's view of its
# dependencies, and the launcher from an extracted copy answering --version.
# Usage: scripts/check-package.sh [build dir]   (default: build/)
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(cd "${1:-${ORVANE_BUILD_DIR:-$ROOT_DIR/build}}" && pwd)"

failures=0
fail() { echo "check-package: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "check-package: ok: $*"; }

# What the package ships must be built; in a full build this is a no-op.
cmake --build "$BUILD_DIR" --target orvane commandline mainwindow statistics orvane_gzipped_docs >/dev/null
rm -rf "$BUILD_DIR/package"
(cd "$BUILD_DIR" && cpack -G DEB >"$BUILD_DIR/cpack.log" 2>&1) || { cat "$BUILD_DIR/cpack.log" >&2; exit 1; }
debs=("$BUILD_DIR"/package/orvane_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-package: no single package in $BUILD_DIR/package" >&2; exit 1; }
deb="${debs[0]}"
echo "check-package: $deb"

# lintian: no error (warnings are printed for the reader).
if lintian --fail-on error --tag-display-limit 0 "$deb" >"$BUILD_DIR/lintian.log" 2>&1; then
    pass "lintian reports no error"
else
    cat "$BUILD_DIR/lintian.log" >&2
    fail "lintian reports errors"
fi
grep -E '^[WI]: ' "$BUILD_DIR/lintian.log" || true

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
[ "$(field Package)" = orvane ] && pass "Package: orvane" || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] && pass "Version: $version" || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = utils ] && pass "Section: utils" || fail "Section is '$(field Section)'"
depends=$(field Depends | tr ',|' '\n\n' | sed 's/^ *//; s/ .*//')
for library in libqt5core5a libqt5gui5 libqt5widgets5 libqt5network5 libxcb1 libc6 libstdc++6; do
    grep -qxF "$library" <<<"$depends" && pass "depends on $library" || fail "Depends lacks $library: $(field Depends)"
done

# The file list: what a user and a plugin author need, nothing internal.
dpkg-deb --contents "$deb" >"$BUILD_DIR/package-contents.txt"
awk '{ print $6 }' "$BUILD_DIR/package-contents.txt" >"$BUILD_DIR/package-files.txt"
grep -qE ' \./usr/bin/orvane -> \.\./lib/orvane/orvane$' "$BUILD_DIR/package-contents.txt" \
    && pass "/usr/bin/orvane links to ../lib/orvane/orvane" || fail "no link /usr/bin/orvane"
for path in \
    ./usr/lib/orvane/orvane ./usr/lib/orvane/libOLauncher.so.10 \
    ./usr/lib/orvane/xplugins/libmainwindow.so ./usr/lib/orvane/xplugins/libcommandline.so \
    ./usr/lib/orvane/xplugins/libstatistics.so \
    ./usr/share/applications/orvane.desktop ./usr/share/metainfo/org.orvane.Orvane.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/orvane.svg ./usr/share/icons/hicolor/48x48/apps/orvane.png \
    ./usr/share/man/man1/orvane.1.gz ./usr/share/doc/orvane/copyright ./usr/share/doc/orvane/changelog.gz \
    ./usr/include/orvane/IPlugin.h ./usr/include/orvane/olauncher/OEvent.h \
    ./usr/lib/cmake/OrvaneLauncher/OrvaneLauncherConfig.cmake; do
    grep -qxF -- "$path" "$BUILD_DIR/package-files.txt" && pass "holds $path" || fail "lacks $path"
done
for internal in OVRLocalServer.h OVRLocalClient.h RegistryBatch.h OAgent.h CreateProcessHelper.h; do
    grep -q "/$internal\$" "$BUILD_DIR/package-files.txt" && fail "ships the internal header $internal" \
        || pass "leaves out $internal"
done
grep -qE '/tst_|/bench|/fuzz_' "$BUILD_DIR/package-files.txt" && fail "ships tests" || pass "no tests"

# apt can resolve the dependencies (simulated, nothing installed).
if [ "$(id -u)" -eq 0 ]; then
    apt-get install --simulate --no-install-recommends "$deb" >"$BUILD_DIR/apt-simulate.log" 2>&1 \
        && pass "apt resolves the dependencies" \
        || { cat "$BUILD_DIR/apt-simulate.log" >&2; fail "apt cannot install the package"; }
fi

# An extracted copy runs and its desktop files validate.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$root/usr/bin/orvane" --version 2>&1) || true
[[ "$answer" == "Orvane $version"* ]] && pass "orvane --version: ${answer%%$'\n'*}" || fail "orvane --version said: $answer"
desktop-file-validate "$root/usr/share/applications/orvane.desktop" && pass "desktop entry valid" \
    || fail "desktop entry invalid"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.orvane.Orvane.metainfo.xml" >/dev/null \
    && pass "AppStream data valid" || fail "AppStream data invalid"
warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/orvane.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] && pass "manual page renders" || fail "manual page: $warnings"

if [ "$failures" -ne 0 ]; then
    echo "check-package: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package: all checks passed"
