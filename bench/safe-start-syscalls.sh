#!/usr/bin/env bash
# System calls on safe start's note during one start-up: three probe plugins,
# the main-window probe ends the event loop at its first turn. Counts repeat
# on a busy machine where times do not.
#
#   bench/safe-start-syscalls.sh [build folder] [work folder]
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=$(cd "${1:-$ROOT_DIR/build}" && pwd)
work=${2:-$build/bench/safe-start-syscalls}
command -v strace >/dev/null || { echo "strace is missing: apt-get install -y strace" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"/{home,config,data,cache,runtime}
chmod 700 "$work/runtime"
cp -a "$build/bin" "$work/bin"
rm -f "$work/bin/xplugins/"*
add_probe() {
    cp "$build/tests/probes/libprobe_plugin.so" "$work/bin/xplugins/lib$1.so"
    echo "$2" >"$work/bin/xplugins/lib$1.so.json"
}
add_probe mainwindow_probe '{"id":"{243c31c1-2d9b-56cb-adac-def801894f8e}","exitAfterStartMs":0,"journal":"/dev/null"}'
add_probe commandline_probe '{"id":"{e2efeb94-0957-4b81-ba2c-654253fd6434}","journal":"/dev/null"}'
add_probe statistics_probe '{"id":"{d648d6aa-6bfa-42fb-a488-27c34bedd784}","journal":"/dev/null"}'

cd "$work"
env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=offscreen strace -f -y -o "$work/strace.txt" "$work/bin/orvane" >/dev/null 2>&1
echo "system calls naming the note (plugin-call*):"
grep 'plugin-call' "$work/strace.txt" | sed -E 's/^[0-9]+ +//; s/\(.*//' | sort | uniq -c
