#!/usr/bin/env bash
# The benchmark suite: builds the launcher in Release (build-bench/), runs
# every figure against its floor and writes bench/results.md. Not part of
# ./test.sh. Takes about 10-15 minutes on a 2-core machine.
#
#   bench/run.sh            everything
#   BENCH_QUICK=1 bench/run.sh   a short smoke run of the suite itself
#   BENCH_ONLY=startup,display bench/run.sh   only those figures (see bench.py)
#   bench/run.sh --burst 1000    only the row of that many second launches at
#                                once, printed, results.md left as it is
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH_BUILD="${BENCH_BUILD_DIR:-$ROOT_DIR/build-bench}"
RESULTS="${BENCH_RESULTS:-$ROOT_DIR/bench/results.md}"

# What only the benchmarks need; the build's own packages come with setup.sh.
need=()
for tool in hyperfine:hyperfine strace:strace valgrind:valgrind python3:python3 \
            callgrind_annotate:valgrind pkg-config:pkg-config Xvfb:xvfb; do
    command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if [ "${#need[@]}" -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing: ${need[*]}. Install them first, as root: apt-get install -y ${need[*]}" >&2
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

# Release, in a folder of its own, only what the figures run.
ORVANE_BUILD_DIR="$BENCH_BUILD" CMAKE_BUILD_TYPE=Release \
BUILD_TARGETS="orvane OLauncher mainwindow commandline statistics probe_plugin \
bench_floor_app bench_floor_window bench_close_statistics" \
    source "$ROOT_DIR/scripts/setup.sh"

if [ "${1:-}" = "--burst" ]; then
    python3 "$ROOT_DIR/bench/bench.py" "$BENCH_BUILD" --burst "${2:-1000}"
    exit 0
fi
python3 "$ROOT_DIR/bench/bench.py" "$BENCH_BUILD" "$RESULTS"
echo "Results: $RESULTS"
