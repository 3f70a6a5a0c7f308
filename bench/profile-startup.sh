#!/usr/bin/env bash
# Instruction counts of one launcher start-up (3 probe plugins, the main
# window quits at its first loop turn) and of a bare QApplication, under
# valgrind's callgrind; they repeat on a busy machine where times do not.
# Uses the Release tree bench/run.sh builds.
#
#   bench/profile-startup.sh [output folder]
#   callgrind_annotate <output folder>/callgrind.orvane | head -60
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH_BUILD="${BENCH_BUILD_DIR:-$ROOT_DIR/build-bench}"
OUT="${1:-$BENCH_BUILD/bench/profile}"

command -v valgrind >/dev/null || { echo "valgrind is missing: apt-get install -y valgrind" >&2; exit 1; }
ORVANE_BUILD_DIR="$BENCH_BUILD" CMAKE_BUILD_TYPE=Release \
BUILD_TARGETS="orvane OLauncher probe_plugin bench_floor_app" \
    source "$ROOT_DIR/scripts/setup.sh"
python3 "$ROOT_DIR/bench/bench.py" "$BENCH_BUILD" --profile "$OUT"
